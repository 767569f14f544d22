// The page's side of rcwd, the desk's local bridge: calls of the desk
// library's exports from a web page. One ES module, no dependencies.
//
//   import { RcwDesk } from "./rcw.js";
//   const desk = await RcwDesk.connect({ port: 17455 });
//   const opened = await desk.call("rcw_opendevice", ["i:0", "i:1", "i:2", "s:350102", "i:0", "m"]);
//
// A call resolves to the object rcwd answers with ({export, return, message,
// outputs}), whatever the export returned; it rejects with an RcwError when
// rcwd could not run it.

const DEFAULT_PORT = 17455;
// rcwd answers `busy` beyond 8 unanswered requests of one connection and
// refuses larger messages: the client keeps within both.
const WINDOW = 8;
const MESSAGE_MAX = 64 * 1024;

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
  return { export: item.export, args: item.args ?? [] };
}

function failureOf(reply) {
  const e = reply.error;
  return new RcwError(String(e.code ?? "bad_reply"), String(e.message ?? ""));
}

// Tells a refused page from a service that is not running: a no-cors
// request reaches a running rcwd whatever the page's origin, but its answer
// stays hidden from the page.
async function diagnose(base) {
  try {
    await fetch(base + "/health", { mode: "no-cors", cache: "no-store" });
  } catch {
    return new RcwError("unreachable", `rcwd does not answer at ${base}: is it running on this desk?`);
  }
  return new RcwError(
    "forbidden",
    `rcwd at ${base} refused this page: its origin ${globalThis.location ? location.origin : "(none)"} is not on rcwd's allowlist`,
  );
}

export class RcwDesk {
  // Opens a WebSocket to rcwd; falls back to POST /call when the page has
  // no WebSocket or the handshake fails where plain HTTP gets through.
  // options: port (17455), host ("127.0.0.1"), transport ("auto",
  // "websocket" or "http").
  static async connect(options = {}) {
    const host = options.host ?? "127.0.0.1";
    const port = options.port ?? DEFAULT_PORT;
    const transport = options.transport ?? "auto";
    const authority = host.includes(":") ? `[${host}]:${port}` : `${host}:${port}`;
    const base = `http://${authority}`;
    const desk = new RcwDesk(base);
    if (transport !== "http" && typeof WebSocket !== "undefined") {
      const opened = await desk.#openSocket(`ws://${authority}/ws`);
      if (opened) return desk;
      if (transport === "websocket") throw await diagnose(base);
    } else if (transport === "websocket") {
      throw new RcwError("unreachable", "this page has no WebSocket");
    }
    // Over HTTP: rcwd must answer this page's GET /health.
    try {
      const response = await fetch(base + "/health", { cache: "no-store" });
      if (!response.ok) throw new Error(String(response.status));
    } catch {
      throw await diagnose(base);
    }
    desk.#transport = "http";
    return desk;
  }

  #base;
  #transport = "websocket";
  #socket = null;
  #nextId = 1;
  #waiting = new Map(); // id -> {resolve, reject}, sent and unanswered
  #queue = []; // {id, text}, held back until the window has room
  #lost = null; // the RcwError of a lost connection

  // Called once when the connection is lost, with the RcwError.
  onclose = null;

  constructor(base) {
    this.#base = base;
  }

  get transport() {
    return this.#transport;
  }

  get connected() {
    return this.#lost === null;
  }

  // One call: resolves to {export, return, message, outputs}.
  call(name, args = []) {
    return this.#request({ export: name, args }).then((reply) => {
      delete reply.id;
      return reply;
    });
  }

  // Calls run back to back, with no call of another request between them:
  // resolves to their objects in order. Items are {export, args} or
  // [export, args].
  sequence(calls) {
    return this.#request({ calls: calls.map(asCall) }).then((reply) => reply.calls);
  }

  // rcwd's state: {version, library, worker: {pid, restarts}}.
  async health() {
    const response = await fetch(this.#base + "/health", { cache: "no-store" });
    return response.json();
  }

  close() {
    if (this.#socket) this.#socket.close(1000);
    this.#fail(new RcwError("connection_lost", "the connection to rcwd was closed"));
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
      socket.onmessage = (event) => this.#onReply(event.data);
      socket.onclose = () => {
        if (!open) resolve(false);
        else this.#fail(new RcwError("connection_lost", "the connection to rcwd was lost"));
      };
    });
  }

  #request(body) {
    if (this.#lost) return Promise.reject(this.#lost);
    const id = this.#nextId++;
    const text = JSON.stringify({ id, ...body });
    if (new TextEncoder().encode(text).length > MESSAGE_MAX)
      return Promise.reject(new RcwError("too_large", `the request is larger than ${MESSAGE_MAX} bytes`));
    if (this.#transport === "http") return this.#post(text);
    return new Promise((resolve, reject) => {
      this.#waiting.set(id, { resolve, reject });
      this.#queue.push({ id, text });
      this.#pump();
    });
  }

  #pump() {
    let sent = this.#waiting.size - this.#queue.length;
    while (this.#queue.length > 0 && sent < WINDOW) {
      this.#socket.send(this.#queue.shift().text);
      ++sent;
    }
  }

  #onReply(data) {
    let reply;
    try {
      reply = JSON.parse(data);
    } catch {
      return;
    }
    const waiter = this.#waiting.get(reply.id);
    if (!waiter) return;
    this.#waiting.delete(reply.id);
    if (reply.error) waiter.reject(failureOf(reply));
    else waiter.resolve(reply);
    this.#pump();
  }

  #fail(error) {
    if (this.#lost) return;
    this.#lost = error;
    this.#queue = [];
    for (const waiter of this.#waiting.values()) waiter.reject(error);
    this.#waiting.clear();
    if (typeof this.onclose === "function") this.onclose(error);
  }

  async #post(text) {
    let response, reply;
    try {
      response = await fetch(this.#base + "/call", {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: text,
        cache: "no-store",
      });
      reply = await response.json();
    } catch {
      throw new RcwError("unreachable", `rcwd does not answer at ${this.#base}`);
    }
    if (reply.error) throw failureOf(reply);
    return reply;
  }
}
