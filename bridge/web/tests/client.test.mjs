// The page client's errors, resets and withdrawn calls, each provoked for
// real in Debian's Chromium: another program on the port, 16 held
// connections, a refused origin, a stopped rcwd, another tab's close.
import assert from "node:assert/strict";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import net from "node:net";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { fileURLToPath } from "node:url";
import { localCall, serveOther, servePage, startBrowser, startRcwd } from "./harness.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const folder = mkdtempSync(path.join(tmpdir(), "rcw-client-"));
// The browser tests' desk, with a PSAM that takes its time to answer.
const scenario = path.join(folder, "slow-psam.json");
const desk = JSON.parse(readFileSync(path.join(here, "desk-scenario.json"), "utf8"));
writeFileSync(scenario, JSON.stringify({ ...desk, inject: { stGetPSAMID: { delay_ms: 1500 } } }));

const openReader = ["rcw_opendevice", ["i:0", "i:1", "i:2", "s:350102", "i:0", "m"]];
const cardNumber = { export: "rcw_readopencardno_local", args: ["s:350102", "s:0001", "b:64", "i:64", "b:16", "i:16", "m"] };

let allowed, other, rcwd, browser;

before(async () => {
  allowed = await servePage();
  other = await servePage();
  rcwd = await startRcwd(["--port", "0", "--allow-origin", allowed.origin, "--scenario", scenario]);
  browser = await startBrowser();
});

after(async () => {
  await browser?.close();
  await rcwd?.stop();
  allowed?.close();
  other?.close();
  rmSync(folder, { recursive: true, force: true });
});

async function pageOf(origin) {
  const page = await browser.context.newPage();
  await page.goto(`${origin}/desk.html?port=1`);
  return page;
}

// connect() from a page: "connected over T" or the RcwError's code and message.
function connectFrom(page, options) {
  return page.evaluate(async (options) => {
    const { RcwDesk } = await import("./rcw.js");
    try {
      const desk = await RcwDesk.connect(options);
      const health = await desk.health();
      desk.close();
      return { code: "connected", transport: desk.transport, protocol: health.protocol };
    } catch (e) {
      return { code: e.code, message: e.message };
    }
  }, options);
}

function freePort() {
  return new Promise((resolve) => {
    const server = net.createServer().listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

describe("connect()", () => {
  test("says what happened, for each way it can fail", async () => {
    const page = await pageOf(allowed.origin);
    const refusedPage = await pageOf(other.origin);
    const notRcwd = await serveOther("<html>a printer's page</html>");
    const oldRcwd = await serveOther(JSON.stringify({ version: "0.9.0", library: "bound" }), { "Access-Control-Allow-Origin": "*" });
    const cases = [
      ["rcwd over WebSocket", page, { port: rcwd.port }, "connected"],
      ["rcwd over HTTP", page, { port: rcwd.port, transport: "http" }, "connected"],
      ["rcwd at [::1]", page, { port: rcwd.port, host: "[::1]" }, "connected"],
      ["rcwd at ::1", page, { port: rcwd.port, host: "::1", transport: "http" }, "connected"],
      ["rcwd at localhost", page, { port: rcwd.port, host: "localhost" }, "connected"],
      ["nothing on the port", page, { port: await freePort() }, "unreachable", /does not answer/],
      ["an origin rcwd refuses", refusedPage, { port: rcwd.port }, "forbidden", /refused this page .*not on the allowlist/],
      ["another program on the port", page, { port: notRcwd.port }, "not_rcwd", /another program/],
      ["an rcwd of another protocol", page, { port: oldRcwd.port }, "version_mismatch", /rcwd 0\.9\.0 .* protocol 0, .* protocol 1/],
    ];
    try {
      for (const [what, from, options, code, message] of cases) {
        const got = await connectFrom(from, options);
        assert.equal(got.code, code, `${what}: ${got.message}`);
        if (message) assert.match(got.message, message, what);
        if (code === "connected") {
          assert.equal(got.transport, options.transport ?? "websocket", what);
          assert.equal(got.protocol, 1, what);
        }
      }
    } finally {
      notRcwd.close();
      oldRcwd.close();
      await page.close();
      await refusedPage.close();
    }
  });

  test("is told busy while 16 connections hold every place", async () => {
    const page = await pageOf(allowed.origin);
    const got = await page.evaluate(async (port) => {
      const { RcwDesk } = await import("./rcw.js");
      const open = (url) => new Promise((resolve) => {
        const ws = new WebSocket(url);
        ws.onopen = () => resolve(ws);
        ws.onclose = () => resolve(null);
      });
      // Up to 16: the browser's pool may hold places of its own already.
      const held = [];
      for (let ws; held.length < 16 && (ws = await open(`ws://127.0.0.1:${port}/ws`)); ) held.push(ws);
      const connectCode = (options) => RcwDesk.connect(options).then((d) => (d.close(), "connected"), (e) => [e.code, e.message]);
      const full = await connectCode({ port });
      held.pop().close();
      await new Promise((resolve) => setTimeout(resolve, 200));
      const freed = await connectCode({ port });
      for (const ws of held) ws.close();
      return { full, freed };
    }, rcwd.port);
    assert.equal(got.full[0], "busy", got.full[1]);
    assert.match(got.full[1], /every place .* is taken/);
    assert.equal(got.freed, "connected");
    await page.close();
  });
});

describe("rcwd", () => {
  test("stops at start when the simulated desk's scenario is missing or wrong", async () => {
    const wrong = path.join(folder, "wrong.json");
    writeFileSync(wrong, JSON.stringify({ ...desk, card: { ...desk.card, numbr: "H35010200067890" } }));
    for (const [file, problem] of [[path.join(folder, "missing.json"), "cannot be read"], [wrong, "/card/numbr: unknown key"]]) {
      const started = await startRcwd(["--port", "0", "--scenario", file]).then(
        (r) => r.stop().then(() => "listened"),
        (e) => e.message,
      );
      assert.match(started, /rcwd ended \(2\) before it listened/, file);
      assert.ok(started.includes(`rcwd: scenario ${file}: ${problem}`), started);
    }
  });
});

describe("a desk", () => {
  test("runs the desk sequence by the named methods, with outputs by name", async () => {
    const page = await pageOf(allowed.origin);
    const got = await page.evaluate(async (port) => {
      const { RcwDesk, steps } = await import("./rcw.js");
      const desk = await RcwDesk.connect({ port });
      const region = "350102", branch = "0001";
      const [opened, card, holder] = await desk.sequence([
        steps.openReader({ port: 0, baudIndex: 1, region }),
        steps.readCardNumber({ region, branch }),
        steps.readHolder({ region, branch }),
      ]);
      const account = await desk.readAccount();
      const purchase = { amount: 1250, terminal: "T0002", time: "20250102090000", pin: "123456" };
      const paid = await desk.purchase(purchase, { idempotencyKey: "desk-test-1" });
      // A retry with the same key (a double click, a lost answer) pays nothing again.
      const again = await desk.purchase(purchase, { idempotencyKey: "desk-test-1" });
      const log = await desk.readTransactionLog();
      const closed = await desk.closeReader();
      const afterClose = await desk.readCardNumber({ region, branch });
      const pick = (r, ...names) => Object.fromEntries(["ok", "return", ...names].map((n) => [n, r[n]]));
      return {
        opened: pick(opened),
        card: pick(card, "cardNumber", "cardRegion"),
        holder: pick(holder, "name", "sex", "ethnicity", "birthDate", "idNumber", "address", "phone"),
        account: pick(account, "account", "balance", "logCount"),
        paid: pick(paid, "balanceAfter"),
        again: pick(again, "balanceAfter", "serial").serial === paid.serial && again.balanceAfter,
        log: pick(log, "logCount"),
        closed: pick(closed, "info"),
        afterClose: { ok: afterClose.ok, failed: afterClose.return !== 0, message: afterClose.message.length > 0 },
      };
    }, rcwd.port);
    assert.deepEqual(got, {
      opened: { ok: true, return: 0 },
      card: { ok: true, return: 0, cardNumber: "H35010200067890", cardRegion: "350102" },
      holder: { ok: true, return: 0, name: "陈𠀀玲", sex: "女", ethnicity: "汉族", birthDate: "19900101",
                idNumber: "350102199001010027", address: "示例市鼓楼区五一路8号", phone: "13900000001" },
      account: { ok: true, return: 0, account: "6210350102000999", balance: 50000, logCount: 1 },
      paid: { ok: true, return: 0, balanceAfter: 48750 },
      again: 48750,
      log: { ok: true, return: 0, logCount: 2 },
      closed: { ok: true, return: 0, info: "读卡器已关闭" },
      afterClose: { ok: false, failed: true, message: true },
    });
    await page.close();
  });

  for (const transport of ["websocket", "http"]) {
    test(`over ${transport}: onclose and every request say connection_lost when rcwd stops, never after close()`, async () => {
      const own = await startRcwd(["--port", "0", "--allow-origin", allowed.origin, "--scenario", scenario]);
      const page = await pageOf(allowed.origin);
      await page.evaluate(async ({ port, transport }) => {
        const { RcwDesk } = await import("./rcw.js");
        window.closedByPage = [];
        const mine = await RcwDesk.connect({ port, transport });
        mine.onclose = (e) => window.closedByPage.push(e.code);
        mine.close();
        window.desk = await RcwDesk.connect({ port, transport });
        window.lost = new Promise((resolve) => (window.desk.onclose = (e) => resolve(e.code)));
      }, { port: own.port, transport });
      await own.stop("SIGKILL");
      const after = await page.evaluate(async () => {
        const lost = await window.lost;
        const call = await window.desk.call("rcw_closedevice", ["b:512", "m"]).then(() => "resolved", (e) => e.code);
        const health = await window.desk.health().then(() => "resolved", (e) => e.code);
        return { lost, call, health, connected: window.desk.connected, closedByPage: window.closedByPage };
      });
      assert.deepEqual(after, { lost: "connection_lost", call: "connection_lost", health: "connection_lost", connected: false, closedByPage: [] });
      await page.close();
    });
  }

  for (const transport of ["websocket", "http"]) {
    test(`over ${transport}: onreset tells that another tab closed the reader`, async () => {
      const mine = await pageOf(allowed.origin);
      const theirs = await pageOf(allowed.origin);
      await mine.evaluate(async ({ port, transport }) => {
        const { RcwDesk } = await import("./rcw.js");
        const desk = await RcwDesk.connect({ port, transport });
        await desk.call("rcw_opendevice", ["i:0", "i:1", "i:2", "s:350102", "i:0", "m"]);
        window.reset = new Promise((resolve) => (desk.onreset = resolve));
      }, { port: rcwd.port, transport });
      const before = (await localCall(rcwd.port, cardNumber)).return;
      await theirs.evaluate(async (port) => {
        const { RcwDesk } = await import("./rcw.js");
        const desk = await RcwDesk.connect({ port });
        await desk.call("rcw_closedevice", ["b:512", "m"]);
      }, rcwd.port);
      const event = await mine.evaluate(() => window.reset);
      assert.equal(before, 0);
      assert.equal(event.reason, transport === "websocket" ? "reader_closed" : "reset");
      assert.ok(event.resets >= 1);
      await mine.close();
      await theirs.close();
    });
  }

  test("a worker replaced after a crash: other tabs hear of it, and the desk keeps its account and injections", async () => {
    // The PSAM read crashes the worker once.
    const crashing = path.join(folder, "crash-once.json");
    writeFileSync(crashing, JSON.stringify({ ...desk, inject: { stGetPSAMID: { crash: true, times: 1 } } }));
    const own = await startRcwd(["--port", "0", "--allow-origin", allowed.origin, "--scenario", crashing]);
    const other = await pageOf(allowed.origin);
    const page = await pageOf(allowed.origin);
    try {
      await other.evaluate(async (port) => {
        const { RcwDesk } = await import("./rcw.js");
        const desk = await RcwDesk.connect({ port });
        window.reset = new Promise((resolve) => (desk.onreset = resolve));
      }, own.port);
      const got = await page.evaluate(async ({ port, openReader }) => {
        const { RcwDesk, output } = await import("./rcw.js");
        const desk = await RcwDesk.connect({ port });
        const account = ["RCW_ICGetInfo", ["b:64", "i:64", "p:0", "p:0", "m"]];
        const [, paid] = await desk.sequence([openReader, ["RCW_ICPurchase", ["i:1250", "s:T0002", "s:20250102090000", "s:123456",
          "p:0", "b:16", "i:16", "b:16", "i:16", "i:0", "i:0", "m"]]]);
        const crashed = await desk.call("rcw_getpsamid", ["b:64", "i:64", "i:0", "m"]).then(() => "ran", (e) => e.code);
        const [, psam, after] = await desk.sequence([openReader, ["rcw_getpsamid", ["b:64", "i:64", "i:0", "m"]], account]);
        return { paid: paid.return, crashed, psam: psam.return, balance: output(after, 3), log: output(after, 4) };
      }, { port: own.port, openReader });
      // 500.00 less the purchase of 12.50, and the log's second entry; the
      // crash was used up by the first worker.
      assert.deepEqual(got, { paid: 0, crashed: "worker_failed", psam: 0, balance: 48750, log: 2 });
      assert.equal((await other.evaluate(() => window.reset)).reason, "worker_replaced");
    } finally {
      await other.close();
      await page.close();
      await own.stop();
    }
  });

  test("withdraws a waiting call, which never runs, and lets a started one finish", async () => {
    await localCall(rcwd.port, { export: "rcw_closedevice", args: ["b:512", "m"] });
    await localCall(rcwd.port, { export: openReader[0], args: openReader[1] });
    const page = await pageOf(allowed.origin);
    const outcome = await page.evaluate(async ({ port, openReader }) => {
      const { RcwDesk } = await import("./rcw.js");
      const slow = await RcwDesk.connect({ port });
      const desk = await RcwDesk.connect({ port });
      // Another tab's slow call holds the worker; this tab's close waits behind it.
      const started = slow.call("rcw_getpsamid", ["b:64", "i:64", "i:0", "m"]);
      await new Promise((resolve) => setTimeout(resolve, 200));
      const controller = new AbortController();
      const waiting = desk.call("rcw_closedevice", ["b:512", "m"], { signal: controller.signal });
      const running = new AbortController();
      const own = desk.call("rcw_getpsamid", ["b:64", "i:64", "i:0", "m"], { signal: running.signal });
      await new Promise((resolve) => setTimeout(resolve, 100));
      controller.abort();
      const withdrawn = await waiting.then(() => "ran", (e) => e.name);
      const first = await started;
      // A call already with the worker when withdrawn runs to its end.
      await new Promise((resolve) => setTimeout(resolve, 300));
      running.abort();
      const finished = await own.then((r) => r.return, (e) => e.name);
      const before = await desk.call("rcw_closedevice", ["b:512", "m"], { signal: AbortSignal.abort() }).then(() => "ran", (e) => e.name);
      return { withdrawn, first: first.return, finished, before };
    }, { port: rcwd.port, openReader });
    assert.deepEqual(outcome, { withdrawn: "AbortError", first: 0, finished: 0, before: "AbortError" });
    // Had the withdrawn close run, the reader would be closed.
    assert.equal((await localCall(rcwd.port, cardNumber)).return, 0);
    assert.match(rcwd.log, /WS \/ws 409 .*error=withdrawn/);
    await page.close();
  });
});
