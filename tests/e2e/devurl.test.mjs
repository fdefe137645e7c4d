// The window started with --dev-url: the web client comes from a dev server on loopback, whose
// origin is then the app's own for the fence and the navigation rule, and nothing else is.

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createServer } from "node:http";
import { createServer as createTlsServer } from "node:https";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { DEV_INSTANCE, Driver, launch, registerLinkHandler, waitFor } from "./lib/driver.mjs";
import { makeCertificates } from "../support/peers.mjs";

const listen = (server) =>
  new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server.address().port)));

// The sandboxed frame calls the app scheme's transport with the bridge header, as the runtime
// would, and tells the page what it got.
const framePage = `<!doctype html><script>
  const tried = { runtime: typeof parvel };
  fetch("app://localhost/ipc/zoom", { method: "POST", body: '{"step":1}',
    headers: { "content-type": "application/json", "x-parvel-bridge": "1" } })
    .then(async (r) => ({ status: r.status, reply: r.headers.get("x-parvel-reply"), body: await r.text() }),
          (e) => ({ failed: String(e) }))
    .then((call) => parent.postMessage({ ...tried, call }, "*"));
</script>`;

// The dev server's page: it calls a command through the injected runtime, fetches a file of its
// own server, and holds two frames: one of another loopback origin, and a sandboxed one (an
// opaque origin) that tries the transport itself.
const indexPage = (framePort) => `<!doctype html>
<meta charset="utf-8"><title>dev page</title>
<p id="state"></p><p id="data"></p><p id="frame"></p>
<iframe src="http://127.0.0.1:${framePort}/frame.html"></iframe>
<script>
  addEventListener("message", (e) => { document.getElementById("frame").textContent = JSON.stringify(e.data); });
  const sandboxed = document.createElement("iframe");
  sandboxed.sandbox = "allow-scripts";
  sandboxed.srcdoc = ${JSON.stringify(framePage).replaceAll("</", "<\\/")};
  document.body.append(sandboxed);
  parvel.invoke("desktop_state").then(
    (state) => { document.getElementById("state").textContent = JSON.stringify(state); },
    (error) => { document.getElementById("state").textContent = "error: " + error; });
  fetch("/data.json").then((r) => r.json()).then((d) => { document.getElementById("data").textContent = d.hello; });
</script>`;

describe("the web client from a dev server (--dev-url)", () => {
  let work;
  let driver;
  let opened;
  const servers = [];
  const hits = []; // every path the dev and frame servers were asked for, "dev /x" or "frame /x"
  const held = { started: 0, closed: 0 };
  let ports;

  const serve = async (server) => {
    servers.push(server);
    return listen(server);
  };

  before(async () => {
    work = mkdtempSync(join(tmpdir(), "parvel-e2e-devurl-"));
    makeCertificates(work);
    opened = registerLinkHandler(["http", "https"]);
    ports = {};
    ports.frame = await serve(createServer((req, res) => {
      hits.push(`frame ${req.url}`);
      res.writeHead(200, { "content-type": "text/html" });
      res.end(req.url === "/frame.html" ? framePage : "<p>not for the window</p>");
    }));
    ports.dev = await serve(createServer((req, res) => {
      hits.push(`dev ${req.url}`);
      if (req.url === "/data.json") {
        res.writeHead(200, { "content-type": "application/json" });
        return res.end(JSON.stringify({ hello: "from the dev server" }));
      }
      res.writeHead(200, { "content-type": "text/html" });
      res.end(indexPage(ports.frame));
    }));
    // The API the page reaches through the bridge: /hold answers never, and tells when the
    // client gives the request up.
    ports.api = await serve(createTlsServer(
      { key: readFileSync(join(work, "server.key")), cert: readFileSync(join(work, "server.pem")) },
      (req, res) => {
        if (req.url === "/hello") {
          res.writeHead(200, { "content-type": "text/plain" });
          return res.end("hello from the API");
        }
        if (req.url === "/hold") {
          held.started++;
          res.on("close", () => held.closed++);
          return;
        }
        res.writeHead(404);
        res.end();
      }));
    driver = await Driver.start();
  });

  after(async () => {
    await driver?.stop();
    for (const server of servers) {
      server.closeAllConnections?.();
      await new Promise((resolve) => server.close(resolve));
    }
    if (work) rmSync(work, { recursive: true, force: true });
  });

  const devUrl = () => `http://127.0.0.1:${ports.dev}/`;
  const text = (page, id) => page.execute(`return document.getElementById(${JSON.stringify(id)})?.textContent ?? ""`);
  const invoke = (page, cmd, args = {}) =>
    page.executeAsync(
      `try { return { ok: await parvel.invoke(arguments[0], arguments[1]) }; } catch (err) { return { err }; }`,
      cmd, args);

  test("the dev server's page reaches commands; its own server answers; a frame of another origin does not", async () => {
    const page = await driver.session([
      "--dev-url", devUrl(), "--api-origin", `https://127.0.0.1:${ports.api}`, "--ca-file", join(work, "ca.pem"),
    ]);
    try {
      const state = JSON.parse(await waitFor("the page's desktop_state", () => text(page, "state"), 15000));
      assert.equal(state.version, "0.1.0");
      assert.equal(state.zoom, 1);
      assert.equal(await page.execute("return location.href"), devUrl());
      assert.equal(await waitFor("the dev server's file", () => text(page, "data")), "from the dev server");

      // A frame of another origin is kept out of the window like any page of it.
      const frameUrl = `http://127.0.0.1:${ports.frame}/frame.html`;
      await waitFor("the other origin's frame at the default handler", () => opened().includes(frameUrl));
      assert.ok(!hits.includes("frame /frame.html"), "the other origin's frame was loaded");

      // The sandboxed frame has no runtime, and its own call never reaches a command: the
      // engine asks first, and the app scheme allows no origin but the page's.
      const frame = JSON.parse(await waitFor("the frame's try", () => text(page, "frame")));
      assert.equal(frame.runtime, "undefined");
      assert.ok(frame.call.failed, `the frame's call was answered: ${JSON.stringify(frame.call)}`);
      assert.equal((await invoke(page, "desktop_state")).ok.zoom, 1, "the frame's zoom call ran");

      // Events reach the dev page's listeners.
      const event = await page.executeAsync(
        `const got = new Promise((resolve) => parvel.onDesktop((payload) => payload.kind === "zoom" && resolve(payload)));
         await parvel.invoke("zoom", { step: 0 });
         return await got;`);
      assert.deepEqual(event, { kind: "zoom", value: 1 });

      // A batch and the bridge's fetch (its body read as raw bytes) cross the origins too.
      const crossed = await page.executeAsync(
        `const batch = await fetch("app://localhost/ipc-batch", { method: "POST",
           headers: { "content-type": "application/json", "x-parvel-bridge": "1" },
           body: JSON.stringify([["set_do_not_disturb", { on: true }], ["desktop_state", {}]]) });
         const answers = await batch.json();
         const api = await parvel.fetch(arguments[0]);
         return { reply: batch.headers.get("x-parvel-reply"), dnd: answers[1].ok.doNotDisturb,
                  api: await api.text() };`,
        `https://127.0.0.1:${ports.api}/hello`);
      assert.deepEqual(crossed, { reply: "json", dnd: true, api: "hello from the API" });

      // A reload loads the dev server's page again and drops what the old page had in flight.
      await page.executeAsync(`parvel.fetch(arguments[0]).catch(() => {}); return true;`,
        `https://127.0.0.1:${ports.api}/hold`);
      await waitFor("the held request at the API", () => held.started === 1);
      const loadsBefore = hits.filter((h) => h === "dev /").length;
      await page.execute(`document.getElementById("state").textContent = ""`);
      await page.refresh();
      await waitFor("the held request to be dropped", () => held.closed === 1);
      assert.equal(hits.filter((h) => h === "dev /").length, loadsBefore + 1);
      assert.equal(JSON.parse(await waitFor("desktop_state after the reload", () => text(page, "state"), 15000)).version, "0.1.0");

      // Another origin, the frame's, leaves through the navigation rule and is not loaded; the
      // app's own scheme is no page of the web client now.
      const other = `http://127.0.0.1:${ports.frame}/elsewhere`;
      await page.execute(`location.href = arguments[0]`, other);
      await waitFor("the other origin at the default handler", () => opened().includes(other));
      await page.execute(`location.href = "app://localhost/index.html"`);
      await new Promise((resolve) => setTimeout(resolve, 500));
      assert.equal(await page.execute("return location.href"), devUrl());
      assert.ok(!hits.includes("frame /elsewhere"), "the other origin was loaded in the window");
      assert.equal((await invoke(page, "desktop_state")).ok.version, "0.1.0");
    } finally {
      await page.close({ name: DEV_INSTANCE });
    }
  });

  test("an https dev server is trusted through --ca-file, for its own certificate only", async () => {
    const tls = (key, cert) => ({ key: readFileSync(join(work, key)), cert: readFileSync(join(work, cert)) });
    const seen = { trusted: 0, untrusted: 0 };
    const page = (kind) => (req, res) => {
      seen[kind]++;
      res.writeHead(200, { "content-type": "text/html" });
      res.end(`<!doctype html><p id="state"></p><script>
        parvel.invoke("desktop_state").then((s) => { document.getElementById("state").textContent = s.version; });
      </script>`);
    };
    const trusted = await serve(createTlsServer(tls("server.key", "server.pem"), page("trusted")));
    const untrusted = await serve(createTlsServer(tls("untrusted.key", "untrusted.pem"), page("untrusted")));

    let session = await driver.session(["--dev-url", `https://localhost:${trusted}/`, "--ca-file", join(work, "ca.pem")]);
    try {
      assert.equal(await waitFor("the https dev page's desktop_state", () => text(session, "state"), 15000), "0.1.0");
    } finally {
      await session.close({ name: DEV_INSTANCE });
    }

    // A certificate the anchor did not sign keeps the engine's refusal: the page never loads.
    session = await driver.session(["--dev-url", `https://127.0.0.1:${untrusted}/`, "--ca-file", join(work, "ca.pem")]);
    try {
      await new Promise((resolve) => setTimeout(resolve, 2000));
      assert.equal(seen.untrusted, 0, "the untrusted dev server was asked for its page");
      assert.equal(await text(session, "state"), "");
    } finally {
      await session.close({ name: DEV_INSTANCE });
    }
  });

  test("a dev URL that is not http or https on loopback is refused with status 2", async () => {
    for (const url of ["http://192.168.1.2:5173/", "https://example.com/", "file:///tmp/index.html", "127.0.0.1:5173"]) {
      const { code, stderr } = await launch(["--dev-url", url]);
      assert.equal(code, 2, url);
      assert.match(stderr, /^parvel: --dev-url: /, url);
    }
  });
});
