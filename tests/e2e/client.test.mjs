// A program built with a web client of the tests' own (second-client/) instead of the bundled
// one: its files are served, its scripts run under the policy's hashes, and the shell's bridge
// runtime, which is not among its files, reaches the native side.

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { Driver } from "./lib/driver.mjs";

describe("a web client built in from another folder", () => {
  let driver;
  let page;

  before(async () => {
    driver = await Driver.start();
    page = await driver.session();
    await page.ready();
  });

  after(async () => {
    await page?.close();
    await driver?.stop();
  });

  test("is the page the window shows, and calls commands through the runtime", async () => {
    assert.equal(await page.execute("return document.title"), "Second client");
    assert.match(await page.execute("return document.getElementById('state').textContent"),
      /^second client on \d+\.\d+\.\d+$/);
    assert.deepEqual(await page.invoke("set_badge", { count: 0 }), { ok: null });
  });

  test("finds the bridge's runtime in the page before its own scripts run, once", async () => {
    assert.equal(await page.execute("return document.documentElement.dataset.injected"), "true");
    const answer = await page.executeAsync(`
      const hook = Object.getOwnPropertyDescriptor(window, "__parvelChannel");
      // The module form, as a bundler would import it, finds the injected runtime.
      const module = await import("/parvel.mjs");
      const runtime = await import("/desktop/runtime.js");
      return {
        api: Object.keys(window.parvel).sort(),
        frozen: Object.isFrozen(window.parvel),
        hookFixed: hook && !hook.configurable && !hook.writable,
        sameModule: module.default === window.parvel && module.invoke === window.parvel.invoke,
        sameRuntime: runtime.invoke === window.parvel.invoke,
        hookKept: Object.getOwnPropertyDescriptor(window, "__parvelChannel").value === hook.value,
        state: (await module.invoke("desktop_state")).version,
      };`);
    assert.deepEqual(answer.api, ["Channel", "SAVE_CHUNK", "UPLOAD_CHUNK", "WebSocket", "create",
      "fetch", "invoke", "listen", "onDesktop", "saveFile"]);
    assert.equal(answer.frozen, true);
    assert.equal(answer.hookFixed, true);
    assert.equal(answer.sameModule, true);
    assert.equal(answer.sameRuntime, true);
    assert.equal(answer.hookKept, true);
    assert.match(answer.state, /^\d+\.\d+\.\d+$/);
  });

  test("serves its own files and the runtime, and none of the bundled client's", async () => {
    const answer = await page.executeAsync(`
      const status = async (path) => (await fetch(path)).status;
      return {
        own: await status("/js/greeting.js"),
        runtime: await status("/desktop/runtime.js"),
        bundled: await status("/app/main.js"),
        policy: (await fetch("/js/start.js")).headers.get("content-security-policy"),
      };`);
    assert.deepEqual({ own: answer.own, runtime: answer.runtime, bundled: answer.bundled },
      { own: 200, runtime: 200, bundled: 404 });
    assert.match(answer.policy ?? "", /script-src[^;]*'sha256-/);
  });

  test("runs only scripts whose hashes the policy lists", async () => {
    const result = await page.executeAsync(`
      const script = document.createElement("script");
      script.textContent = "window.inlineRan = true";
      document.body.append(script);
      await new Promise((r) => setTimeout(r, 100));
      return window.inlineRan === true;`);
    assert.equal(result, false, "an unlisted inline script ran");
  });
});
