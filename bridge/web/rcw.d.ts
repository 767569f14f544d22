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
  | "not_found"
  | "bad_method"
  // the client's own
  | "unreachable"
  | "connection_lost"
  | (string & {});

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
  /** "127.0.0.1" (default), "localhost" or "::1". */
  host?: string;
  /** "auto" (default): WebSocket, else POST /call. */
  transport?: "auto" | "websocket" | "http";
}

export interface RcwHealth {
  version: string;
  library: "bound" | "unbound";
  worker: { pid: number; restarts: number };
}

export class RcwDesk {
  /** Connects to rcwd; rejects with an RcwError ("unreachable" or "forbidden"). */
  static connect(options?: RcwConnectOptions): Promise<RcwDesk>;
  /** "websocket" or "http". */
  readonly transport: "websocket" | "http";
  /** False once the connection is lost or closed; connect again for a new desk. */
  readonly connected: boolean;
  /** Called once when the connection is lost. */
  onclose: ((error: RcwError) => void) | null;
  /** One call; resolves whatever the export returned, rejects when rcwd could not run it. */
  call(name: string, args?: string[]): Promise<RcwResult>;
  /** Calls run back to back, no call of another request between them. */
  sequence(calls: RcwCall[]): Promise<RcwResult[]>;
  health(): Promise<RcwHealth>;
  close(): void;
}

/** The text, hex or integer of the output at argument place `arg`, or undefined. */
export function output(result: RcwResult, arg: number): string | number | undefined;
