// The page client and the desk page in Debian's Chromium against rcwd with
// the simulated backends and this folder's scenario.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { fileURLToPath } from "node:url";
import { localCall, servePage, startBrowser, startRcwd } from "./harness.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const scenario = path.join(here, "desk-scenario.json");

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
});

async function openDesk(origin, query = "") {
  const page = await browser.context.newPage();
  await page.goto(`${origin}/desk.html?port=${rcwd.port}${query}`);
  return page;
}

async function stepResults(page) {
  return page.$$eval("#steps tr", (rows) =>
    rows.map((row) => ({ title: row.cells[0].innerText.trim(), result: row.cells[1].innerText.trim(), failed: row.cells[1].classList.contains("failed") })),
  );
}

describe("the desk page", () => {
  test("runs the desk sequence from an allowlisted origin and shows every result", async () => {
    const page = await openDesk(allowed.origin);
    await page.waitForFunction(() => document.getElementById("status").textContent.startsWith("Connected"));
    await page.click("#all");
    await page.waitForSelector("body[data-done]", { timeout: 60000 });
    const results = await stepResults(page);
    // What the scenario holds, written out here.
    const expected = [
      ["Open the reader", "opened"],
      ["Card number", "H35010200067890 (issued in region 350102)"],
      ["Holder record", "陈美玲, 女, 汉族, born 19900101\nidentity number 350102199001010027\n示例市鼓楼区五一路8号, phone 13900000001"],
      ["Bank-card number", "6222020000000000001"],
      ["Binding information", "bank card 6222020000000000001, phone 13900000001, status 1"],
      ["PSAM identifier", "350100A0000000000099"],
      ["Account", "account 6210350102000999, balance 500.00, 1 log entries"],
      ["Purchase of 12.50", /^serial \d+, check value [0-9A-F]{8}, balance 487\.50$/],
      ["Transaction log", /^2 entries\n\d+\|20250102080000\|06\|1000\|50000\|T0009\n\d+\|\d{14}\|06\|1250\|48750\|T0002$/],
      ["Close the reader", "读卡器已关闭"],
    ];
    assert.equal(results.length, expected.length);
    expected.forEach(([title, result], i) => {
      assert.equal(results[i].title, title);
      assert.equal(results[i].failed, false, `${title}: ${results[i].result}`);
      if (result instanceof RegExp) assert.match(results[i].result, result, title);
      else assert.equal(results[i].result, result, title);
    });
    // The log tells what ran, never whose card it was.
    for (const personal of ["陈美玲", "350102199001010027", "H35010200067890", "6222020000000000001"])
      assert.ok(!rcwd.log.includes(personal), `the log holds ${personal}`);
    const folder = process.env.SCREENSHOT_DIR;
    if (folder) {
      mkdirSync(folder, { recursive: true });
      await page.screenshot({ path: path.join(folder, "desk-page.png"), fullPage: true });
    }
    // A step's failure reads plainly: the reader is closed now.
    await page.click("text=Card number");
    await page.waitForFunction(() => document.querySelectorAll("td.result")[1].textContent.startsWith("Failed"));
    const [, card] = await stepResults(page);
    assert.equal(card.failed, true);
    assert.match(card.result, /^Failed \(-?\d+\)/);
    await page.close();
  });

  test("is refused from an origin that is not on the allowlist, and shows it", async () => {
    const logBefore = rcwd.log.length;
    const page = await openDesk(other.origin);
    await page.waitForSelector("#status.refused");
    const status = await page.textContent("#status");
    assert.match(status, /refused this page/);
    assert.ok(status.includes(other.origin), status);
    await page.click("text=Open the reader");
    await page.waitForFunction(() => document.querySelector("td.result").textContent.startsWith("rcwd:"));
    assert.match(await page.textContent("td.result"), /\(forbidden\)$/);
    // Nothing ran for it: every request of that origin was refused.
    const lines = rcwd.log.slice(logBefore).split("\n").filter((l) => l.includes(`origin=${other.origin}`));
    assert.ok(lines.length > 0);
    for (const line of lines) assert.match(line, / (403|400) /, line);
    await page.close();
  });
});

describe("hostile pages", () => {
  const openReader = { export: "rcw_opendevice", args: ["i:0", "i:1", "i:2", "s:350102", "i:0", "m"] };
  const cardNumber = { export: "rcw_readopencardno_local", args: ["s:350102", "s:0001", "b:64", "i:64", "b:16", "i:16", "m"] };

  // Had any of them run, the reader would be open afterwards.
  async function readerStaysClosed(attempt) {
    await localCall(rcwd.port, { export: "rcw_closedevice", args: ["b:512", "m"] });
    await attempt();
    const read = await localCall(rcwd.port, cardNumber);
    assert.notEqual(read.return, 0, "a refused request opened the reader");
  }

  test("another page's form, beacon and no-cors posts run nothing", async () => {
    const page = await browser.context.newPage();
    await page.goto(`${other.origin}/desk.html?port=${rcwd.port}`);
    await readerStaysClosed(async () => {
      const answered = await page.evaluate(
        async ({ port, body }) => {
          const url = `http://127.0.0.1:${port}/call`;
          const text = JSON.stringify(body);
          await fetch(url, { method: "POST", mode: "no-cors", body: text });
          navigator.sendBeacon(url, text);
          const frame = document.createElement("iframe");
          frame.name = "sink";
          document.body.append(frame);
          const form = document.createElement("form");
          Object.assign(form, { method: "POST", action: url, enctype: "text/plain", target: "sink" });
          const field = document.createElement("input");
          field.name = text.slice(0, -1) + ', "x": "';
          field.value = '"}';
          form.append(field);
          document.body.append(form);
          const loaded = new Promise((resolve) => (frame.onload = resolve));
          form.submit();
          await loaded;
          return true;
        },
        { port: rcwd.port, body: openReader },
      );
      assert.equal(answered, true);
      // The beacon goes out on its own time.
      await new Promise((resolve) => setTimeout(resolve, 500));
    });
    const refused = rcwd.log.split("\n").filter((l) => l.includes(`origin=${other.origin} POST /call`));
    assert.ok(refused.length >= 3, refused.join("\n"));
    for (const line of refused) assert.match(line, / 403 error=forbidden /);
    await page.close();
  });

  test("a page whose DNS name was rebound to the loopback reaches nothing", async () => {
    const page = await browser.context.newPage();
    const response = await page.goto(`http://rebound.test:${rcwd.port}/exports`);
    assert.equal(response.status(), 403);
    await readerStaysClosed(async () => {
      // Same origin as far as the browser knows: no Origin check would stop it.
      const status = await page.evaluate(async (body) => {
        const reply = await fetch("/call", { method: "POST", body: JSON.stringify(body) });
        return reply.status;
      }, openReader);
      assert.equal(status, 403);
    });
    await page.close();
  });
});

describe("the page client", () => {
  // Twenty calls at once; each asks for a buffer of its own size, so each
  // reply shows which request it answers.
  async function twentyInFlight(page, transport) {
    return page.evaluate(
      async ({ port, transport }) => {
        const { RcwDesk } = await import("./rcw.js");
        const desk = await RcwDesk.connect({ port, transport });
        await desk.call("rcw_opendevice", ["i:0", "i:1", "i:2", "s:350102", "i:0", "m"]);
        const pending = [];
        for (let i = 0; i < 20; ++i)
          pending.push(desk.call("rcw_readopencardno_local", ["s:350102", "s:0001", `b:${40 + i}`, `i:${40 + i}`, "b:16", "i:16", "m"]));
        const replies = await Promise.all(pending);
        await desk.call("rcw_closedevice", ["b:512", "m"]);
        desk.close();
        return { transport: desk.transport, replies };
      },
      { port: rcwd.port, transport },
    );
  }

  for (const [name, withoutWebSocket] of [["over WebSocket", false], ["over POST /call where the page has no WebSocket", true]]) {
    test(`keeps 20 calls in flight and matches every reply ${name}`, async () => {
      const page = await browser.context.newPage();
      if (withoutWebSocket) await page.addInitScript(() => delete window.WebSocket);
      await page.goto(`${allowed.origin}/desk.html?port=${rcwd.port}`);
      const { transport, replies } = await twentyInFlight(page);
      assert.equal(transport, withoutWebSocket ? "http" : "websocket");
      assert.equal(replies.length, 20);
      replies.forEach((reply, i) => {
        assert.equal(reply.export, "rcw_readopencardno_local");
        assert.equal(reply.return, 0);
        assert.equal(reply.id, undefined);
        assert.deepEqual(reply.outputs[0], { arg: 3, kind: "buffer", name: "cardNumber", size: 40 + i, text: "H35010200067890" });
      });
      await page.close();
    });
  }

  test("rejects with the service's code, runs sequences together, and reconnects after a lost connection", async () => {
    const own = await startRcwd(["--port", "0", "--allow-origin", allowed.origin, "--scenario", scenario]);
    const port = own.port;
    const page = await browser.context.newPage();
    await page.goto(`${allowed.origin}/desk.html?port=${port}`);
    const first = await page.evaluate(async (port) => {
      const { RcwDesk, RcwError } = await import("./rcw.js");
      const desk = await RcwDesk.connect({ port });
      const codes = [];
      for (const [name, args] of [["rcw_nosuchexport", []], ["rcw_getpsamid", ["b:64"]], ["rcw_getpsamid", ["b:64", "i:64", "i:0", "b:99999999"]]])
        codes.push(await desk.call(name, args).then(() => "resolved", (e) => (e instanceof RcwError ? e.code : String(e))));
      const sequence = await desk.sequence([
        { export: "rcw_opendevice", args: ["i:0", "i:1", "i:2", "s:350102", "i:0", "m"] },
        ["rcw_getpsamid", ["b:64", "i:64", "i:0", "m"]],
        ["rcw_closedevice", ["b:512", "m"]],
      ]);
      window.lostDesk = desk;
      window.lost = new Promise((resolve) => (desk.onclose = (e) => resolve(e.code)));
      return { codes, sequence: sequence.map((r) => [r.export, r.return]), psam: sequence[1].outputs[0].text };
    }, port);
    assert.deepEqual(first.codes, ["unknown_export", "bad_arguments", "bad_arguments"]);
    assert.deepEqual(first.sequence, [["rcw_opendevice", 0], ["rcw_getpsamid", 0], ["rcw_closedevice", 0]]);
    assert.equal(first.psam, "350100A0000000000099");

    // rcwd goes away; a call on the lost desk is refused, and a new rcwd on
    // the same port takes a fresh connect.
    await own.stop("SIGKILL");
    assert.equal(await page.evaluate(() => window.lost), "connection_lost");
    assert.equal(
      await page.evaluate(() => window.lostDesk.call("rcw_getpsamid", ["b:64", "i:64", "i:0", "m"]).then(() => "resolved", (e) => e.code)),
      "connection_lost",
    );
    const again = await startRcwd(["--port", String(port), "--allow-origin", allowed.origin, "--scenario", scenario]);
    try {
      const reply = await page.evaluate(async (port) => {
        const { RcwDesk } = await import("./rcw.js");
        const desk = await RcwDesk.connect({ port });
        return desk.call("rcw_opendevice", ["i:0", "i:1", "i:2", "s:350102", "i:0", "m"]);
      }, port);
      assert.equal(reply.return, 0);
    } finally {
      await again.stop();
      await page.close();
    }
  });
});
