// The real window under Xvfb: it paints the web client, serves it under its policy, and carries
// commands, bytes and events between the page and the command table.

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { createServer } from "node:http";
import { randomBytes } from "node:crypto";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { promisify } from "node:util";
import { ARTIFACTS, Driver, captureScreen, launch, mainWindowSize, waitFor } from "./lib/driver.mjs";
import { colourStats, crop, encodePng } from "./lib/image.mjs";

describe("the main window", () => {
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

  test("paints the web client, not just its background", async () => {
    assert.deepEqual(await mainWindowSize(), [1280, 820], "the configured size");
    // The menu bar takes the top of the window; the web view has the rest.
    const [innerWidth, innerHeight] = await page.execute("return [window.innerWidth, window.innerHeight]");
    assert.equal(innerWidth, 1280);
    assert.ok(innerHeight > 760 && innerHeight < 820, `the web view is ${innerHeight} high`);
    // Paint reaches the X screen shortly after load; wait for the page's own colours there.
    let screen;
    await waitFor("the page to reach the screen", async () => {
      screen = await captureScreen();
      return colourStats(screen).count(0x1d2b36) > 10000; // the status page's title bar
    });
    // The window is centered on the 1400x1000 screen.
    const window = { x: 60, y: 90, width: 1280, height: 820 };
    const inside = colourStats(screen, window);
    writeFileSync(join(ARTIFACTS, "main-window.png"), encodePng(crop(screen, window)));
    assert.ok(inside.distinct > 100, `only ${inside.distinct} colours: a blank window`);
    assert.ok(inside.dominantShare < 0.8, "one colour fills the window");
    assert.ok(inside.count(0xffffff) > 50000, "the white cards are painted");
    const outside = colourStats(screen, { x: 0, y: 0, width: 1400, height: 80 });
    assert.equal(outside.distinct, 1, "nothing is painted above the centered window");
  });

  test("carries the application icon at both sizes", async () => {
    const run = promisify(execFile);
    const { stdout: tree } = await run("xwininfo", ["-root", "-tree"]);
    const id = /^\s*(0x[0-9a-f]+) "Parvel":/m.exec(tree)?.[1];
    assert.ok(id, "no window titled Parvel");
    const { stdout } = await run("xprop", ["-id", id, "_NET_WM_ICON"]);
    const sizes = [...stdout.matchAll(/Icon \((\d+) x (\d+)\)/g)].map((m) => `${m[1]}x${m[2]}`);
    assert.deepEqual(sizes, ["32x32", "128x128"]);
  });

  test("is a secure context served under the content security policy", async () => {
    const result = await page.executeAsync(`
      const violations = [];
      document.addEventListener("securitypolicyviolation", (e) => violations.push(e.violatedDirective));
      const script = document.createElement("script");
      script.textContent = "window.inlineRan = true";
      document.body.append(script);
      let evalBlocked = false;
      try { (0, eval)("1"); } catch { evalBlocked = true; }
      const response = await fetch("/index.html");
      await new Promise((r) => setTimeout(r, 100));
      return {
        secure: isSecureContext,
        inlineRan: window.inlineRan === true,
        evalBlocked,
        violations,
        policy: response.headers.get("content-security-policy"),
        type: response.headers.get("content-type"),
      };`);
    assert.equal(result.secure, true);
    assert.equal(result.inlineRan, false, "an unhashed inline script ran");
    assert.equal(result.evalBlocked, true);
    assert.ok(result.violations.some((d) => d.startsWith("script-src")), JSON.stringify(result.violations));
    assert.match(result.policy, /script-src 'self'( 'sha256-[A-Za-z0-9+/]{43}=')+;/);
    assert.match(result.policy, /style-src 'self' 'unsafe-inline';/);
    assert.equal(result.type, "text/html; charset=utf-8");

    const types = await page.executeAsync(`
      const types = {};
      for (const path of ["/desktop/runtime.js", "/app/status.css", "/missing.js"]) {
        const r = await fetch(path);
        types[path] = [r.status, r.headers.get("content-type")];
      }
      return types;`);
    assert.deepEqual(types, {
      "/desktop/runtime.js": [200, "text/javascript; charset=utf-8"],
      "/app/status.css": [200, "text/css; charset=utf-8"],
      "/missing.js": [404, "text/plain; charset=utf-8"],
    });
  });

  test("answers of every status carry the policy: a frame at an error path runs and reaches nothing", async () => {
    // A loopback server that a frame without the policy could reach (connect-src keeps the page
    // from it); it counts every request.
    let reached = 0;
    const server = createServer((request, response) => {
      reached += 1;
      response.setHeader("access-control-allow-origin", "*");
      response.end("reached");
    });
    await new Promise((done) => server.listen(0, "127.0.0.1", done));
    const outside = `http://127.0.0.1:${server.address().port}/`;
    try {
      const result = await page.executeAsync(`
        const [outside] = arguments;
        const out = {};
        for (const path of ["/x", "/ipc/desktop_state", "/ipc-message/x", "/ipc-message/1"]) {
          const answer = await fetch(path);
          const frame = document.createElement("iframe");
          const loaded = new Promise((done) => { frame.onload = done; setTimeout(done, 3000); });
          frame.src = path;
          document.body.append(frame);
          await loaded;
          const seen = { status: answer.status, policy: answer.headers.get("content-security-policy") !== null };
          try { seen.eval = String(frame.contentWindow.eval("6 * 7")); } catch (e) { seen.eval = e.name; }
          try {
            const script = frame.contentDocument.createElement("script");
            script.textContent = "window.parent.__inlineRan = true";
            frame.contentDocument.body.append(script);
          } catch (e) { /* a frame the page cannot reach runs nothing of it either */ }
          try { await frame.contentWindow.fetch(outside); seen.fetch = "reached"; } catch (e) { seen.fetch = e.name; }
          frame.remove();
          out[path] = seen;
        }
        out.inlineRan = window.__inlineRan === true;
        return out;`, outside);
      assert.equal(result.inlineRan, false, "an inline script ran in a frame of the app origin");
      for (const [path, status] of [["/x", 404], ["/ipc/desktop_state", 405], ["/ipc-message/x", 400], ["/ipc-message/1", 403]]) {
        const seen = result[path];
        assert.equal(seen.status, status, path);
        assert.equal(seen.policy, true, `${path} has no policy`);
        assert.notEqual(seen.eval, "42", `eval ran in a frame at ${path}`);
        assert.notEqual(seen.fetch, "reached", `a frame at ${path} fetched outside`);
      }
      assert.equal(reached, 0, "the loopback server was reached");
    } finally {
      server.close();
    }
  });

  test("refuses an invoke body far above the client's chunks before reading it", async () => {
    const sizes = await page.executeAsync(`
      const { invoke } = await import("/desktop/runtime.js");
      const limit = 16 * 1024 * 1024;
      const at = await invoke("test_sink", new Uint8Array(limit), { headers: { "x-id": "1" } });
      let over;
      try { over = await invoke("test_sink", new Uint8Array(limit + 1), { headers: { "x-id": "1" } }); }
      catch (e) { over = { err: String(e) }; }
      return { at, over };`);
    assert.deepEqual(sizes, { at: 16 * 1024 * 1024, over: { err: 'the body of "test_sink" is larger than 16777216 bytes' } });
  });

  test("answers desktop_state and rejects with the command's error text", async () => {
    const keys = await page.executeAsync(`
      const { invoke } = await import("/desktop/runtime.js");
      return Object.keys(await invoke("desktop_state"));`);
    assert.deepEqual(keys, ["visible", "fullscreen", "doNotDisturb", "autostart", "updates", "zoom", "version", "deviceName"]);
    const { ok } = await page.invoke("desktop_state");
    assert.equal(ok.visible, true);
    assert.equal(ok.version, "0.1.0");

    assert.deepEqual(await page.invoke("no_such_command"), { err: 'command "no_such_command" not found' });
    assert.match((await page.invoke("set_language", { language: "de" })).err, /language/);
  });

  test("carries raw bodies and raw answers byte for byte", async () => {
    const every = new Uint8Array(256).map((_, i) => i);
    assert.deepEqual(await page.invoke("test_echo", every, { "x-id": "7" }), { bytes: Array.from(every) });
    assert.deepEqual(await page.invoke("test_echo", new Uint8Array(0), { "x-id": "+7" }), { bytes: [] });
    assert.deepEqual(await page.invoke("test_echo", every, {}), { err: "missing x-id" });
    // A JSON body reaches a raw-body command with its headers: the id is there, the bytes are not.
    assert.deepEqual(await page.invoke("test_echo", { id: 7 }, { "x-id": "7" }), { err: "expected raw bytes" });
    assert.deepEqual(await page.invoke("test_echo", { id: 7 }, {}), { err: "missing x-id" });

    // A mebibyte of random bytes out and back, compared inside the page.
    const seed = randomBytes(16).toString("hex");
    const same = await page.executeAsync(`
      const { invoke } = await import("/desktop/runtime.js");
      const bytes = new Uint8Array(1 << 20);
      for (let i = 0; i < bytes.length; i += 65536) crypto.getRandomValues(bytes.subarray(i, i + 65536));
      bytes.set(new TextEncoder().encode(arguments[0]));
      const back = new Uint8Array(await invoke("test_echo", bytes.buffer, { headers: { "x-id": "1" } }));
      const sink = await invoke("test_sink", bytes.subarray(1), { headers: { "x-id": "1" } });
      const source = new Uint8Array(await invoke("test_source", { size: 300000 }));
      return {
        echoed: back.length === bytes.length && back.every((b, i) => b === bytes[i]),
        sink,
        source: source.length === 300000 && source.every((b, i) => b === i % 251),
      };`, seed);
    assert.deepEqual(same, { echoed: true, sink: (1 << 20) - 1, source: true });
  });

  test("delivers desktop events to listeners until they unlisten", async () => {
    const kinds = await page.executeAsync(`
      const { invoke, listen } = await import("/desktop/runtime.js");
      const seen = [];
      const unlisten = await listen("desktop", (e) => seen.push([e.event, e.payload.kind, e.payload.value]));
      await invoke("zoom", { step: 1 });
      await invoke("set_do_not_disturb", { on: true });
      await new Promise((r) => setTimeout(r, 200));
      await unlisten();
      await invoke("zoom", { step: 0 });
      await invoke("set_do_not_disturb", { on: false });
      await new Promise((r) => setTimeout(r, 200));
      return seen;`);
    assert.deepEqual(kinds, [
      ["desktop", "zoom", 1.1],
      ["desktop", "doNotDisturb", true],
    ]);
    // The status page's own listener showed them too.
    const log = await page.execute("return document.getElementById('events').textContent");
    assert.match(log, /zoom: 1\.1/);
    assert.match(log, /doNotDisturb: false/);
  });

  test("refuses a call from a foreign origin inside the window", async () => {
    // A sandboxed frame has an opaque origin: its requests carry "Origin: null".
    await page.execute(`
      const frame = document.createElement("iframe");
      frame.id = "foreign";
      frame.sandbox = "allow-scripts";
      frame.srcdoc = "<p>foreign</p>";
      document.body.append(frame);`);
    await waitFor("the frame", () => page.execute("return document.getElementById('foreign').contentDocument === null"));
    await page.switchToFrame(0);
    // Both reach the scheme handler before any CORS check; only the native side can refuse.
    const attempt = await page.executeAsync(`
      const body = '{"on":true}';
      const outcome = [];
      try {
        const r = await fetch("app://localhost/ipc/set_do_not_disturb", {
          method: "POST", headers: { "content-type": "application/json" }, body });
        outcome.push("fetch read " + r.status);
      } catch {
        outcome.push("fetch failed");
      }
      const xhr = new XMLHttpRequest();
      xhr.open("POST", "app://localhost/ipc/set_do_not_disturb");
      xhr.setRequestHeader("content-type", "application/json");
      await new Promise((done) => { xhr.onloadend = done; xhr.send(body); });
      outcome.push("xhr " + xhr.status);
      return outcome;`);
    await page.switchToFrame(null);
    assert.deepEqual(attempt, ["fetch failed", "xhr 0"], "the foreign frame could read an answer");
    const { ok } = await page.invoke("desktop_state");
    assert.equal(ok.doNotDisturb, false, "the foreign call was carried out");
  });

  test("frames of other origins and header-less requests reach neither commands nor messages", async () => {
    // The page's own calls of a deep link (a fetch, or a message where the engine has the
    // channel) and of a raw channel message are held back, so that both wait in the shell while
    // the foreign frames try to take them.
    await page.execute(`
      const real = window.fetch;
      const held = [];
      window.__held = held;
      window.__realFetch = real;
      window.fetch = function (input, init) {
        const url = String(input instanceof Request ? input.url : input);
        if (!/\\/ipc\\/take_links$|\\/ipc-message\\//.test(url)) return real.call(window, input, init);
        return new Promise((resolve, reject) => held.push({ url, go: () => real.call(window, input, init).then(resolve, reject) }));
      };
      const calls = window.webkit?.messageHandlers?.parvelCall;
      if (calls) {
        calls.postMessage = function (text) {
          const go = () => Object.getPrototypeOf(calls).postMessage.call(calls, text);
          if (!String(text).includes('"take_links"')) return go();
          return new Promise((resolve, reject) => held.push({ url: "message: take_links", go: () => go().then(resolve, reject) }));
        };
      }
      window.__release = () => {
        window.fetch = real;
        if (calls) delete calls.postMessage;
        for (const h of held.splice(0)) h.go();
      };`);
    try {
      await page.executeAsync(`
        const { Channel, invoke } = await import("/desktop/runtime.js");
        window.__message = new Promise((resolve) => {
          const channel = new Channel((bytes) => { channel.close(); resolve(bytes); });
          invoke("test_send", { events: channel, size: 70000 });
        });`);
      assert.equal((await launch(["parvel://chat/77"])).code, 0);
      const held = await waitFor("the page's own fetches to be held", async () => {
        const urls = await page.execute("return window.__held.map((h) => h.url)");
        return urls.length === 2 && urls;
      });
      const message = held.find((url) => url.includes("/ipc-message/"));
      assert.ok(message, JSON.stringify(held));

      // What a document may try: a no-cors request carries neither the bridge header nor an
      // Origin; a CORS request may carry the header but names its opaque origin.
      const attempts = `
        const [message] = arguments;
        const call = "app://localhost/ipc/take_links";
        const marked = { "content-type": "application/json", "x-parvel-bridge": "1" };
        const tries = {
          "no-cors call": [call, { method: "POST", mode: "no-cors", body: "{}" }],
          "no-cors call, headers dropped": [call, { method: "POST", mode: "no-cors", headers: marked, body: "{}" }],
          "call": [call, { method: "POST", headers: marked, body: "{}" }],
          "no-cors message": [message, { mode: "no-cors" }],
          "message": [message, { headers: { "x-parvel-bridge": "1" } }],
        };
        const outcome = {};
        for (const [name, [url, init]] of Object.entries(tries)) {
          try {
            const response = await fetch(url, init);
            outcome[name] = response.type === "opaque" ? "opaque" : "read " + response.status;
          } catch {
            outcome[name] = "failed";
          }
        }
        await new Promise((resolve) => { const img = new Image(); img.onload = img.onerror = resolve; img.src = message; });
        return { origin: window.origin, outcome };`;
      const seen = {};
      const frame = async (name, index, build) => {
        await page.execute(build);
        await page.switchToFrame(index);
        seen[name] = await page.executeAsync(attempts, message);
      };
      const frameScript = (make) => `
        const frame = document.createElement("iframe");
        ${make}
        document.body.append(frame);
        return new Promise((resolve) => frame.addEventListener("load", resolve, { once: true }));`;
      // The main page itself, without the header: a no-cors request of the app's own origin.
      seen["the page, no-cors"] = await page.executeAsync(`
        const [message] = arguments;
        const a = await window.__realFetch("/ipc/take_links", { method: "POST", mode: "no-cors", body: "{}" });
        const b = await window.__realFetch(message, { mode: "no-cors" });
        return { origin: window.origin, outcome: { call: [a.status, await a.json()], message: b.status } };`, message);
      try {
        await frame("sandboxed", 0, frameScript(`frame.sandbox = "allow-scripts"; frame.srcdoc = "<p>sandboxed</p>";`));
        // From inside the sandboxed frame: a blob document it makes has an opaque origin as well.
        await frame("blob", 0, frameScript(`
          frame.src = URL.createObjectURL(new Blob(["<p>blob</p>"], { type: "text/html" }));`));
      } finally {
        await page.switchToFrame(null);
      }
      assert.deepEqual(Object.keys(seen), ["the page, no-cors", "sandboxed", "blob"]);
      assert.deepEqual(seen["the page, no-cors"], {
        origin: "app://localhost",
        outcome: {
          call: [200, "command \"take_links\" is not allowed: only the main window's own content may call commands"],
          message: 403,
        },
      });
      for (const name of ["sandboxed", "blob"]) {
        assert.equal(seen[name].origin, "null", `${name}: ${JSON.stringify(seen[name])}`);
        for (const [what, result] of Object.entries(seen[name].outcome)) {
          assert.ok(result === "opaque" || result === "failed", `${name}, ${what}: ${result}`);
        }
      }
      // A data: document never gets to run in the window: the policy's frame-src refuses it.
      const refused = await page.executeAsync(`
        const violation = new Promise((resolve) => document.addEventListener("securitypolicyviolation",
          (e) => resolve([e.violatedDirective, e.blockedURI]), { once: true }));
        const frame = document.createElement("iframe");
        frame.src = "data:text/html,<p>data</p>";
        document.body.append(frame);
        return violation;`);
      assert.deepEqual(refused, ["frame-src", "data"]);
    } finally {
      await page.execute("window.__release?.()");
    }
    // The page's own calls then get what the frames were after.
    const bytes = await page.executeAsync(`
      const bytes = new Uint8Array(await Promise.race([window.__message, new Promise((r) => setTimeout(r, 5000))]) ?? []);
      return { length: bytes.length, pattern: bytes.every((b, i) => b === i % 251) };`);
    assert.deepEqual(bytes, { length: 70000, pattern: true }, "the raw message was taken by a frame");
    await waitFor("the deep link on the page", async () =>
      (await page.execute(`return [...document.querySelectorAll("#links li:not(.muted)")].map((li) => li.textContent)`)).includes("parvel://chat/77"),
    );
    await page.execute("document.querySelectorAll('iframe').forEach((f) => f.remove())");
  });

  test("the engine's message channels carry only calls with the runtime's key", async () => {
    // The channels exist in every frame, and the engine tells the shell nothing of the sender:
    // a frame of another origin, and a script of the page that does not have the key, post in
    // vain; the runtime's own calls go through.
    const attempt = `
      const handlers = window.webkit?.messageHandlers;
      if (!handlers?.parvelCall || !handlers?.parvelPost) return "no channels";
      const on = { on: true };
      handlers.parvelPost.postMessage(JSON.stringify({ calls: [["set_do_not_disturb", on]] }));
      handlers.parvelPost.postMessage(JSON.stringify({ key: "0".repeat(32), calls: [["set_do_not_disturb", on]] }));
      const answers = [];
      for (const key of [undefined, "", "0".repeat(32)]) {
        answers.push(JSON.parse(await handlers.parvelCall.postMessage(JSON.stringify({ key, call: ["set_do_not_disturb", on] }))));
      }
      return { origin: window.origin, answers };`;
    const refused = { err: 'command "set_do_not_disturb" is not allowed: only the main window\'s own content may call commands' };
    const own = await page.executeAsync(attempt);
    assert.deepEqual(own, { origin: "app://localhost", answers: [refused, refused, refused] });
    await page.execute(`
      const frame = document.createElement("iframe");
      frame.id = "keyless";
      frame.sandbox = "allow-scripts";
      frame.srcdoc = "<p>keyless</p>";
      document.body.append(frame);
      return new Promise((resolve) => frame.addEventListener("load", resolve, { once: true }));`);
    await page.switchToFrame(0);
    let framed;
    try {
      framed = await page.executeAsync(attempt);
    } finally {
      await page.switchToFrame(null);
      await page.execute("document.getElementById('keyless').remove()");
    }
    assert.deepEqual(framed, { origin: "null", answers: [refused, refused, refused] });
    // Posted calls are unanswered; one connection carries both channels in order, so the posts
    // had been handled before the calls after them answered.
    const { ok } = await page.invoke("desktop_state");
    assert.equal(ok.doNotDisturb, false, "a call without the key was carried out");
    assert.deepEqual(await page.invoke("set_do_not_disturb", { on: true }), { ok: null });
    assert.equal((await page.invoke("desktop_state")).ok.doNotDisturb, true);
    assert.deepEqual(await page.invoke("set_do_not_disturb", { on: false }), { ok: null });
  });

  test("a reload resets the page's native state", async () => {
    assert.deepEqual(await page.invoke("set_unsaved", { on: true }), { ok: null });
    assert.deepEqual(await page.invoke("test_unsaved"), { ok: true });
    await page.refresh();
    await page.ready();
    assert.deepEqual(await page.invoke("test_unsaved"), { ok: false });
    // Listeners of the old page are gone: one event reaches the new page's one listener.
    await page.invoke("zoom", { step: 1 });
    await waitFor("the zoom event", () => page.execute("return document.getElementById('events').children.length === 1"), 3000);
  });
});
