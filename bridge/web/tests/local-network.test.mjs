// Chromium's Local Network Access: a page from a public https origin may not
// reach the loopback unless the user or IT allowed it. The hospital system's
// name is mapped to the loopback and its address told to be public, as a
// page from the hospital's server would be; its certificate is self-signed.
import assert from "node:assert/strict";
import { mkdirSync, rmSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";
import { servePage, startBrowser, startRcwd } from "./harness.mjs";

const POLICY_FOLDER = "/etc/chromium/policies/managed";
const POLICY_FILE = path.join(POLICY_FOLDER, "rcw-browser-test.json");

let his, rcwd;

before(async () => {
  his = await servePage({ name: "his.example" });
  rcwd = await startRcwd(["--port", "0", "--allow-origin", his.origin]);
});

after(async () => {
  rmSync(POLICY_FILE, { force: true });
  await rcwd?.stop();
  his?.close();
});

function publicBrowser() {
  return startBrowser({
    rules: ["MAP his.example 127.0.0.1"],
    args: ["--ignore-certificate-errors", `--ip-address-space-overrides=127.0.0.1:${his.port}=public`],
  });
}

// What the page learns: its permission state and what connect() says.
async function connectFromHis(browser) {
  const page = await browser.context.newPage();
  await page.goto(`${his.origin}/desk.html?port=${rcwd.port}`);
  const got = await page.evaluate(async (port) => {
    const { RcwDesk, loopbackPermission } = await import("./rcw.js");
    const permission = await loopbackPermission();
    try {
      const desk = await RcwDesk.connect({ port });
      const opened = await desk.call("rcw_opendevice", ["i:0", "i:1", "i:2", "s:350102", "i:0", "m"]);
      desk.close();
      return { permission, code: "connected", return: opened.return };
    } catch (e) {
      return { permission, code: e.code, message: e.message };
    }
  }, rcwd.port);
  await page.close();
  return got;
}

test("a public https page is blocked by the browser until IT allows its origin by policy", async (t) => {
  const logBefore = rcwd.log.length;
  let browser = await publicBrowser();
  try {
    const blocked = await connectFromHis(browser);
    assert.equal(blocked.code, "blocked_by_browser", blocked.message);
    // Headless Chromium turns the prompt down by itself.
    assert.match(blocked.permission, /^(prompt|denied)$/);
    assert.ok(blocked.message.includes(`local network permission is "${blocked.permission}"`), blocked.message);
    // The browser stopped it before it left: rcwd never saw the page.
    assert.ok(!rcwd.log.slice(logBefore).includes(his.origin), rcwd.log.slice(logBefore));
  } finally {
    await browser.close();
  }

  if (process.getuid?.() !== 0) return t.skip("installing a managed policy needs root");
  mkdirSync(POLICY_FOLDER, { recursive: true });
  writeFileSync(POLICY_FILE, JSON.stringify({ LocalNetworkAccessAllowedForUrls: [his.origin] }));
  browser = await publicBrowser();
  try {
    const allowed = await connectFromHis(browser);
    assert.deepEqual(allowed, { permission: "granted", code: "connected", return: 0 });
  } finally {
    await browser.close();
    rmSync(POLICY_FILE, { force: true });
  }
});
