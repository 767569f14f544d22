// The page's side of rcwd, the desk's local bridge: calls of the desk
// library's exports from a web page. One ES module, no dependencies; its
// named methods are made from the desk contract when it is built.
//
//   import { RcwDesk } from "./rcw.js";
//   const desk = await RcwDesk.connect({ port: 17455 });
//   const card = await desk.readCardNumber({ region: "350102", branch: "0001" });
//   if (card.ok) show(card.cardNumber); else show(card.message);
//
// A call resolves whatever the export returned (look at `ok`); it rejects
// with an RcwError when rcwd could not run it.

const DEFAULT_PORT = 17455;
// The protocol this client speaks; rcwd's /health names its own.
export const PROTOCOL = 1;
// rcwd answers `busy` beyond 8 unanswered requests of one connection and
// refuses larger messages: the client keeps within both.
const WINDOW = 8;
const MESSAGE_MAX = 64 * 1024;
// How often a desk over HTTP asks /health whether rcwd is still there.
const WATCH_MS = 2000;

export class RcwError extends Error {
  constructor(code, message) {
    super(message);
    this.name = "RcwError";
    this.code = code;
  }
}

// The value of one output of a call: its text, its hex or its integer.
export function output(result, arg) {
  const found = (result && result.outputs ? result.outputs : []).find((o) => o.arg === arg);
  if (!found) return undefined;
  return found.text ?? found.hex ?? found.value;
}

function asCall(item) {
  if (Array.isArray(item)) return { export: item[0], args: item[1] ?? [] };
  if (item.params !== undefined) return { export: item.export, params: item.params };
  return { export: item.export, args: item.args ?? [] };
}

// A named call's reply as the page uses it: the outputs by name beside ok,
// return and message.
function flattened(reply) {
  if (!reply || Array.isArray(reply.outputs) || reply.outputs === undefined) return reply;
  const result = { ...reply.outputs, export: reply.export, ok: reply.ok, return: reply.return, message: reply.message ?? null };
  if (reply.meaning !== undefined) result.meaning = reply.meaning;
  if (reply.truncated !== undefined) result.truncated = reply.truncated;
  if (reply.error !== undefined) result.error = reply.error;
  return result;
}

function failureOf(reply) {
  const e = reply.error;
  return new RcwError(String(e.code ?? "bad_reply"), String(e.message ?? ""));
}

// "::1", "[::1]" and "127.0.0.1" as the authority of a URL.
function authorityOf(host, port) {
  const bare = host.startsWith("[") && host.endsWith("]") ? host.slice(1, -1) : host;
  return bare.includes(":") ? `[${bare}]:${port}` : `${bare}:${port}`;
}

const LOOPBACK_HOST = /^(localhost|127(\.\d{1,3}){3}|\[::1\])$/i;

// The browser's Local Network Access permission for reaching the loopback,
// where it offers one: "granted", "denied", "prompt" or null (no such check).
export async function loopbackPermission() {
  if (typeof navigator === "undefined" || !navigator.permissions) return null;
  // Chromium names it "loopback-network" since 146; "local-network-access" before.
  for (const name of ["loopback-network", "local-network-access"]) {
    try {
      return (await navigator.permissions.query({ name })).state;
    } catch {
      // This browser does not know the name.
    }
  }
  return null;
}

// Why nothing readable came back from rcwd's port.
async function unreadable(base) {
  try {
    // An opaque answer: something listens there, and it is not an rcwd
    // that would let this page read its refusal.
    await fetch(base + "/health", { mode: "no-cors", cache: "no-store" });
    return new RcwError("not_rcwd", `another program than rcwd answers at ${base}`);
  } catch {
    // The request never got an answer: nothing listens, or the browser
    // stopped it before it left.
  }
  const page = globalThis.location;
  const state = await loopbackPermission();
  if (page && !LOOPBACK_HOST.test(page.hostname) && state !== null && state !== "granted")
    return new RcwError(
      "blocked_by_browser",
      `the browser keeps this page (${page.origin}) from the desk's loopback: its local network permission is "${state}"` +
        (page.protocol === "https:" ? "; allow it for this site, or have IT allow the site by policy" : "; serve the page over https"),
    );
  return new RcwError("unreachable", `rcwd does not answer at ${base}: is it running on this desk?`);
}

// GET /health: rcwd's state, or the RcwError that says why not.
async function probe(base) {
  let response;
  try {
    response = await fetch(base + "/health", { cache: "no-store" });
  } catch {
    throw await unreadable(base);
  }
  let body = null;
  try {
    body = await response.json();
  } catch {
    // not JSON: not rcwd
  }
  if (body && body.error && typeof body.error.code === "string") {
    const page = globalThis.location ? location.origin : "(none)";
    if (body.error.code === "forbidden")
      throw new RcwError("forbidden", `rcwd at ${base} refused this page (${page}): ${body.error.message}`);
    throw new RcwError(body.error.code, `rcwd at ${base}: ${body.error.message}`);
  }
  if (!response.ok || !body || typeof body.version !== "string")
    throw new RcwError("not_rcwd", `another program than rcwd answers at ${base} (${response.status})`);
  return body;
}

function checkProtocol(health, base) {
  if (health.protocol !== PROTOCOL)
    throw new RcwError(
      "version_mismatch",
      `rcwd ${health.version} at ${base} speaks protocol ${health.protocol ?? "0"}, this page's rcw.js protocol ${PROTOCOL}: install matching versions`,
    );
}

function aborted(signal) {
  return signal.reason ?? new DOMException("The call was withdrawn", "AbortError");
}

export class RcwDesk {
  // Checks rcwd's /health (its protocol must be this client's), then opens a
  // WebSocket; falls back to POST /call when the page has no WebSocket or
  // the handshake fails where plain HTTP gets through.
  // options: port (17455), host ("127.0.0.1", "localhost", "::1" or
  // "[::1]"), transport ("auto", "websocket" or "http").
  static async connect(options = {}) {
    const port = options.port ?? DEFAULT_PORT;
    const transport = options.transport ?? "auto";
    const authority = authorityOf(options.host ?? "127.0.0.1", port);
    const base = `http://${authority}`;
    const health = await probe(base);
    checkProtocol(health, base);
    const desk = new RcwDesk(base, health);
    if (transport !== "http" && typeof WebSocket !== "undefined") {
      if (await desk.#openSocket(`ws://${authority}/ws?events=reset`)) return desk;
      if (transport === "websocket") {
        // Refused after /health answered: say what rcwd says now.
        await probe(base);
        throw new RcwError("connection_lost", `rcwd at ${base} closed the WebSocket handshake`);
      }
    } else if (transport === "websocket") {
      throw new RcwError("unreachable", "this page has no WebSocket");
    }
    desk.#transport = "http";
    desk.#watch();
    return desk;
  }

  #base;
  #transport = "websocket";
  #socket = null;
  #nextId = 1;
  #waiting = new Map(); // id -> {resolve, reject, signal, onAbort}, sent or queued, unanswered
  #queue = []; // {id, text}, held back until the window has room
  #lost = null; // the RcwError of a lost or closed connection
  #timer = null;
  #resets; // rcwd's reset count as this desk last knew it
  #ownResets = 0; // resets this desk's own requests caused (HTTP)

  // Called once when the connection is lost (not after close()), with the RcwError.
  onclose = null;
  // Called when another connection closed the reader or a worker was
  // replaced: {reason: "reader_closed" | "worker_replaced", resets}.
  onreset = null;

  constructor(base, health = {}) {
    this.#base = base;
    this.#resets = health.resets ?? 0;
  }

  get transport() {
    return this.#transport;
  }

  get connected() {
    return this.#lost === null;
  }

  // One call by position: resolves to {export, return, message, outputs}.
  // options.signal withdraws it while it still waits; once it runs it runs
  // to its end. options.idempotencyKey: a payment with a key already paid
  // answers the first result and pays nothing.
  call(name, args = [], options = {}) {
    return this.#request({ export: name, args }, options).then((reply) => {
      delete reply.id;
      return reply;
    });
  }

  // One call by name, as the named methods make it: params by the
  // contract's names; resolves to the outputs by name with ok, return and
  // message.
  named(name, params = {}, options = {}) {
    return this.#request({ export: name, params }, options).then(flattened);
  }

  // Calls run back to back, with no call of another request between them:
  // resolves to their results in order. Items are steps.readHolder({...})
  // and the like, {export, params}, {export, args} or [export, args].
  sequence(calls, options = {}) {
    return this.#request({ calls: calls.map(asCall) }, options).then((reply) => reply.calls.map(flattened));
  }

  // rcwd's state: {version, protocol, library, worker: {pid, restarts}, resets}.
  // Rejects with the same codes as connect().
  health() {
    if (this.#lost) return Promise.reject(this.#lost);
    return probe(this.#base);
  }

  // Ends this desk: what still waits rejects with connection_lost; onclose
  // is not called.
  close() {
    if (this.#lost) return;
    this.#end(new RcwError("connection_lost", "this page closed its connection to rcwd"));
    if (this.#socket) this.#socket.close(1000);
  }

  #openSocket(url) {
    return new Promise((resolve) => {
      let socket;
      try {
        socket = new WebSocket(url);
      } catch {
        resolve(false);
        return;
      }
      let open = false;
      socket.onopen = () => {
        open = true;
        this.#socket = socket;
        resolve(true);
      };
      socket.onmessage = (event) => this.#onMessage(event.data);
      socket.onclose = () => {
        if (!open) resolve(false);
        else this.#lose(new RcwError("connection_lost", `the connection to rcwd at ${this.#base} was lost`));
      };
    });
  }

  // Over HTTP nothing holds a connection: /health tells that rcwd is gone,
  // and its reset count that another connection reset the desk.
  #watch() {
    this.#timer = setInterval(async () => {
      let health;
      try {
        health = await probe(this.#base);
      } catch (e) {
        if (e.code === "busy") return;
        this.#lose(new RcwError("connection_lost", `rcwd at ${this.#base} is gone (${e.code}): ${e.message}`));
        return;
      }
      const resets = health.resets ?? 0;
      if (resets > this.#resets + this.#ownResets) this.#reset({ reason: "reset", resets });
      this.#resets = resets;
      this.#ownResets = 0;
    }, WATCH_MS);
  }

  #reset(event) {
    if (typeof this.onreset === "function") this.onreset({ reason: event.reason, resets: event.resets });
  }

  #request(body, options = {}) {
    const signal = options.signal;
    if (this.#lost) return Promise.reject(this.#lost);
    if (signal && signal.aborted) return Promise.reject(aborted(signal));
    const id = this.#nextId++;
    const key = options.idempotencyKey === undefined ? {} : { idempotency_key: options.idempotencyKey };
    const text = JSON.stringify({ id, ...body, ...key });
    if (new TextEncoder().encode(text).length > MESSAGE_MAX)
      return Promise.reject(new RcwError("too_large", `the request is larger than ${MESSAGE_MAX} bytes`));
    const closes = (body.calls ?? [body]).some((c) => c.export === "rcw_closedevice");
    if (this.#transport === "http") return this.#post(text, closes);
    return new Promise((resolve, reject) => {
      const waiter = { resolve, reject, signal };
      if (signal) {
        waiter.onAbort = () => this.#withdraw(id);
        signal.addEventListener("abort", waiter.onAbort, { once: true });
      }
      this.#waiting.set(id, waiter);
      this.#queue.push({ id, text });
      this.#pump();
    });
  }

  // A request not yet sent is dropped here; one sent is withdrawn at rcwd,
  // which answers `withdrawn` unless it has started.
  #withdraw(id) {
    const queued = this.#queue.findIndex((q) => q.id === id);
    if (queued >= 0) {
      this.#queue.splice(queued, 1);
      this.#settle(id, { error: { code: "withdrawn" } });
    } else if (this.#waiting.has(id) && this.#socket) {
      this.#socket.send(JSON.stringify({ withdraw: id }));
    }
  }

  #pump() {
    let sent = this.#waiting.size - this.#queue.length;
    while (this.#queue.length > 0 && sent < WINDOW) {
      this.#socket.send(this.#queue.shift().text);
      ++sent;
    }
  }

  #onMessage(data) {
    let message;
    try {
      message = JSON.parse(data);
    } catch {
      return;
    }
    if (message && message.event === "reset") {
      this.#resets = message.resets;
      this.#reset(message);
      return;
    }
    this.#settle(message.id, message);
    this.#pump();
  }

  #settle(id, reply) {
    const waiter = this.#waiting.get(id);
    if (!waiter) return;
    this.#waiting.delete(id);
    if (waiter.signal) waiter.signal.removeEventListener("abort", waiter.onAbort);
    if (reply.error && reply.error.code === "withdrawn" && waiter.signal) waiter.reject(aborted(waiter.signal));
    else if (reply.error) waiter.reject(failureOf(reply));
    else waiter.resolve(reply);
  }

  #end(error) {
    this.#lost = error;
    clearInterval(this.#timer);
    this.#queue = [];
    for (const waiter of this.#waiting.values()) {
      if (waiter.signal) waiter.signal.removeEventListener("abort", waiter.onAbort);
      waiter.reject(error);
    }
    this.#waiting.clear();
  }

  #lose(error) {
    if (this.#lost) return;
    this.#end(error);
    if (typeof this.onclose === "function") this.onclose(error);
  }

  async #post(text, closes) {
    let response, reply;
    try {
      response = await fetch(this.#base + "/call", {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: text,
        cache: "no-store",
      });
    } catch {
      // Nothing answered: the watch tells whether rcwd has gone.
      const error = new RcwError("connection_lost", `rcwd at ${this.#base} did not answer`);
      this.#lose(error);
      throw error;
    }
    try {
      reply = await response.json();
    } catch {
      throw new RcwError("not_rcwd", `another program than rcwd answers at ${this.#base}`);
    }
    if (reply.error) {
      if (reply.error.code === "worker_failed" || reply.error.code === "deadline") ++this.#ownResets;
      throw failureOf(reply);
    }
    if (closes) ++this.#ownResets;
    return reply;
  }
}

// The named methods: one per export of the desk contract, by its name in the
// system's terms (made at build time from the contract).
export const methods = {
// @named-methods@
};

// The steps of a sequence by the same names: steps.readHolder({region, branch}).
export const steps = {};
for (const [method, name] of Object.entries(methods)) {
  Object.defineProperty(RcwDesk.prototype, method, {
    value(params = {}, options = {}) {
      return this.named(name, params, options);
    },
    writable: true,
    configurable: true,
  });
  steps[method] = (params = {}) => ({ export: name, params });
}
