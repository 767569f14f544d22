// What the browser tests stand on: rcwd as its own process, a static server
// for the page on another loopback port, and Debian's Chromium.
import { execFileSync, spawn } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import http from "node:http";
import https from "node:https";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

const here = path.dirname(fileURLToPath(import.meta.url));
// The client with its named methods, as the build made it.
export const webFolder = process.env.RCW_WEB_DIR ?? path.resolve(here, "..");

// The page's files and nothing else.
const served = { "/desk.html": "text/html; charset=utf-8", "/rcw.js": "text/javascript; charset=utf-8" };

// A self-signed certificate for a name, made with openssl.
function certificateFor(name) {
  const folder = mkdtempSync(path.join(tmpdir(), "rcw-cert-"));
  try {
    execFileSync("openssl", ["req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", `/CN=${name}`,
      "-addext", `subjectAltName=DNS:${name}`, "-keyout", path.join(folder, "key.pem"), "-out", path.join(folder, "cert.pem")],
      { stdio: "ignore" });
    return { key: readFileSync(path.join(folder, "key.pem")), cert: readFileSync(path.join(folder, "cert.pem")) };
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

// A static server on 127.0.0.1 and a port of its own; resolves to its origin
// (https://NAME:PORT with a self-signed certificate when `name` is given),
// its port and a way to end it.
export function servePage({ name } = {}) {
  const handler = (request, response) => {
    const file = new URL(request.url, "http://x").pathname;
    const type = served[file];
    if (request.method !== "GET" || !type) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { "Content-Type": type, "Cache-Control": "no-store" });
    response.end(readFileSync(path.join(webFolder, file)));
  };
  const server = name ? https.createServer(certificateFor(name), handler) : http.createServer(handler);
  return new Promise((resolve) => {
    server.listen(0, "127.0.0.1", () => {
      const port = server.address().port;
      resolve({ origin: name ? `https://${name}:${port}` : `http://127.0.0.1:${port}`, port, close: () => server.close() });
    });
  });
}

// Another program on a port: answers every request with a plain text.
export function serveOther(body = "hello", headers = {}) {
  const server = http.createServer((request, response) => {
    response.writeHead(200, { "Content-Type": "application/json", ...headers });
    response.end(body);
  });
  return new Promise((resolve) => {
    server.listen(0, "127.0.0.1", () => resolve({ port: server.address().port, close: () => server.close() }));
  });
}

// rcwd from RCWD (the built program); resolves once it listens, with its
// port, its log so far and a way to end it.
export function startRcwd(args) {
  const program = process.env.RCWD;
  if (!program) throw new Error("RCWD must name the rcwd program");
  const child = spawn(program, args, { stdio: ["ignore", "pipe", "pipe"] });
  const state = { log: "", child };
  child.stderr.setEncoding("utf8").on("data", (text) => (state.log += text));
  return new Promise((resolve, reject) => {
    let out = "";
    child.on("exit", (code) => reject(new Error(`rcwd ended (${code}) before it listened:\n${state.log}`)));
    child.stdout.setEncoding("utf8").on("data", (text) => {
      out += text;
      const listening = /listening on 127\.0\.0\.1:(\d+)/.exec(out);
      if (listening) {
        state.port = Number(listening[1]);
        state.stop = (signal = "SIGTERM") =>
          new Promise((done) => {
            if (child.exitCode !== null || child.signalCode !== null) return done();
            child.once("exit", () => done());
            child.kill(signal);
          });
        resolve(state);
      }
    });
  });
}

// A call from a local program: no Origin field.
export function localCall(port, body) {
  return new Promise((resolve, reject) => {
    const request = http.request({ host: "127.0.0.1", port, path: "/call", method: "POST" }, (response) => {
      let text = "";
      response.setEncoding("utf8").on("data", (chunk) => (text += chunk));
      response.on("end", () => resolve(JSON.parse(text)));
    });
    request.on("error", reject);
    request.end(JSON.stringify(body));
  });
}

// Chromium from Debian, headless, in a fresh profile; never a downloaded build.
// `rules`: more names mapped to the loopback; `args`: more switches.
export async function startBrowser({ rules = [], args = [] } = {}) {
  const profile = mkdtempSync(path.join(tmpdir(), "rcw-chromium-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
    headless: true,
    viewport: { width: 900, height: 720 },
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      // A DNS name rebound to the loopback, as an attacker's would be.
      `--host-resolver-rules=${["MAP rebound.test 127.0.0.1", ...rules].join(", ")}`,
      ...args,
    ],
  });
  return {
    context,
    close: async () => {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}
