// Types of rcw.js, the page's side of rcwd.

/** What rcwd answers when it could not run a request, and the client's own failures. */
export type RcwErrorCode =
  // rcwd's codes (bridge/errors.h)
  | "bad_request"
  | "unknown_export"
  | "bad_arguments"
  | "too_large"
  | "busy"
  | "worker_failed"
  | "deadline"
  | "outcome_unknown"
  | "skipped"
  | "forbidden"
  | "withdrawn"
  | "not_found"
  | "bad_method"
  // the client's own
  | "unreachable"
  | "not_rcwd"
  | "blocked_by_browser"
  | "version_mismatch"
  | "connection_lost"
  | (string & {});

/** The protocol this client speaks; connect() refuses an rcwd that speaks another. */
export const PROTOCOL: number;

export class RcwError extends Error {
  constructor(code: RcwErrorCode, message: string);
  readonly name: "RcwError";
  readonly code: RcwErrorCode;
}

/** One output argument of a call (`b:N`, `m`, `p:N`). */
export interface RcwOutput {
  /** The argument's place, from 1. */
  arg: number;
  /** The parameter's name in the library's header. */
  name: string;
  kind: "buffer" | "message" | "int";
  /** Bytes of a buffer or message. */
  size?: number;
  /** The buffer as text (UTF-8), when it holds code page 936 text. */
  text?: string;
  /** The buffer as hex, when it holds other bytes. */
  hex?: string;
  /** The integer of a `p:N` argument. */
  value?: number;
}

/** What one call gave back, as `rcwcli --json` prints it. */
export interface RcwResult {
  export: string;
  /** The export's return code: 0 is success for most exports. */
  return: number;
  /** The message buffer's text, or null when the export has none. */
  message: string | null;
  outputs: RcwOutput[];
}

/** A call of a sequence: an export and its typed arguments (`s:`, `x:`, `i:`, `b:N`, `m`, `m:TEXT`, `p:N`). */
export type RcwCall = { export: string; args?: string[] } | [string, string[]?];

export interface RcwConnectOptions {
  /** rcwd's port (17455). */
  port?: number;
  /** "127.0.0.1" (default), "localhost", "::1" or "[::1]". */
  host?: string;
  /** "auto" (default): WebSocket, else POST /call. */
  transport?: "auto" | "websocket" | "http";
}

export interface RcwHealth {
  version: string;
  protocol: number;
  library: "bound" | "unbound";
  worker: { pid: number; restarts: number };
  /** How often the reader was closed or the worker replaced since rcwd started. */
  resets: number;
}

/** Another connection closed the reader, or a worker was replaced: open the reader again. */
export interface RcwReset {
  /** "reset" over HTTP, where only the count is known. */
  reason: "reader_closed" | "worker_replaced" | "reset";
  resets: number;
}

export interface RcwCallOptions {
  /** Withdraws the request while it still waits (it then rejects with the signal's reason); once it runs it runs to its end. */
  signal?: AbortSignal;
  /** A payment's key: rcwd answers a key it has already paid with the first result and pays nothing again. */
  idempotencyKey?: string;
}

/** What every named call gives back, beside its outputs by name. */
export interface RcwNamedResult {
  export: string;
  /** Success, by the contract's meaning of the return code. */
  ok: boolean;
  /** The export's return code. */
  return: number;
  /** The message buffer's text, or null when the export has none. */
  message: string | null;
  /** What the return code means, from the contract. */
  meaning?: string;
  /** The text outputs that filled their buffer without a terminator. */
  truncated?: Record<string, true>;
  /** In a sequence: why this call did not run ("skipped" after a failure). */
  error?: { code: RcwErrorCode; message: string };
}

/** One call of a sequence by name, as `steps.readHolder({...})` makes it. */
export interface RcwStep<R extends RcwNamedResult = RcwNamedResult> {
  export: string;
  params: object;
  /** Carries the result's type only. */
  readonly __result?: R;
}

type RcwResultOf<S> = S extends RcwStep<infer R> ? R : RcwResult;

// @named-method-types@

export class RcwDesk {
  /**
   * Connects to rcwd; rejects with an RcwError: "unreachable", "forbidden", "busy", "not_rcwd",
   * "blocked_by_browser" or "version_mismatch".
   */
  static connect(options?: RcwConnectOptions): Promise<RcwDesk>;
  /** "websocket" or "http". */
  readonly transport: "websocket" | "http";
  /** False once the connection is lost or closed; connect again for a new desk. */
  readonly connected: boolean;
  /** Called once when the connection is lost (rcwd stopped or went away), never after close(). */
  onclose: ((error: RcwError) => void) | null;
  /** Called when another connection closed the reader or the worker was replaced. */
  onreset: ((event: RcwReset) => void) | null;
  /** One call; resolves whatever the export returned, rejects when rcwd could not run it. */
  call(name: string, args?: string[], options?: RcwCallOptions): Promise<RcwResult>;
  /** One call by name (what the named methods call): params by the contract's names. */
  named(name: string, params?: object, options?: RcwCallOptions): Promise<RcwNamedResult & Record<string, unknown>>;
  /** Calls run back to back, no call of another request between them; results in order. */
  sequence<const S extends readonly (RcwStep | RcwCall)[]>(
    calls: S,
    options?: RcwCallOptions,
  ): Promise<{ -readonly [K in keyof S]: RcwResultOf<S[K]> }>;
  /** rcwd's /health; rejects with the codes of connect(). */
  health(): Promise<RcwHealth>;
  /** Ends this desk; what still waits rejects with "connection_lost". */
  close(): void;

  // The named methods, one per export of the desk contract.
  // @named-method-members@
}

/** The export each named method calls. */
export const methods: Record<string, string>;

/** The steps of a sequence, by the named methods' names. */
export const steps: {
  // @named-step-members@
};
