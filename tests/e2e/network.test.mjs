// The web client's fetch replacement and WebSocket class in the real window, against the test
// servers on loopback (the window started with the development options --api-origin and
// --ca-file): what the page gets is what the browser's own classes would give it.

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { Driver } from "./lib/driver.mjs";
import { makeCertificates, startPeer } from "../support/peers.mjs";

describe("the network classes in the window", () => {
  let work;
  let http;
  let sockets;
  let driver;
  let page;
  const url = (server, path) => `https://127.0.0.1:${http.ports[server]}${path}`;
  const wss = (path) => `wss://localhost:${sockets.ports.port}${path}`;

  before(async () => {
    work = mkdtempSync(join(tmpdir(), "parvel-e2e-network-"));
    makeCertificates(work);
    http = await startPeer("http-server.mjs", [work]);
    sockets = await startPeer("socket-server.mjs", [join(work, "server.pem"), join(work, "server.key")]);
    const origins = [
      ...["h1", "h2"].map((s) => `https://127.0.0.1:${http.ports[s]}`),
      `https://localhost:${sockets.ports.port}`,
    ].join(" ");
    driver = await Driver.start();
    page = await driver.session(["--api-origin", origins, "--ca-file", join(work, "ca.pem")]);
    await page.ready();
  });

  after(async () => {
    await page?.close();
    await driver?.stop();
    await http?.stop();
    await sockets?.stop();
    rmSync(work, { recursive: true, force: true });
  });

  // Runs `body` in the page with `fetch` (the replacement) and `url`, `wss` in scope.
  const inPage = (body, ...args) =>
    page.executeAsync(
      `const { default: fetch } = await import("/net/fetch.js");
       const { DesktopWebSocket: WebSocket } = await import("/net/websocket.js");
       const [urls, sockets, ...rest] = arguments;
       const url = (server, path) => "https://127.0.0.1:" + urls[server] + path;
       const wss = (path) => "wss://localhost:" + sockets + path;
       return await (async (...args) => { ${body} })(...rest);`,
      http.ports,
      sockets.ports.port,
      ...args,
    );

  describe("fetch", () => {
    test("answers standard responses over HTTP/1.1 and HTTP/2", async () => {
      const got = await inPage(`
        const out = [];
        for (const server of ["h1", "h2"]) {
          const response = await fetch(url(server, "/echo?x=1"), {
            method: "POST", headers: { "X-One": "a", "Content-Type": "application/json" },
            body: JSON.stringify({ hello: "wörld" }),
          });
          const echo = await response.json();
          out.push({ ok: response.ok, status: response.status, statusText: response.statusText,
            type: response.headers.get("content-type"), redirected: response.redirected,
            sameUrl: response.url === url(server, "/echo?x=1"), version: echo.version,
            method: echo.method, one: echo.headers.filter(([n]) => n === "x-one") });
        }
        return out;`);
      const common = { ok: true, status: 200, statusText: "OK", type: "application/json",
        redirected: false, sameUrl: true, method: "POST", one: [["x-one", "a"]] };
      assert.deepEqual(got, [{ ...common, version: "1.1" }, { ...common, version: "2.0" }]);
    });

    test("streams a download in chunks and uploads Blobs, buffers and streams", async () => {
      const got = await inPage(`
        const size = 5 * 1048576 + 123;
        const response = await fetch(url("h2", "/bytes/" + size));
        const reader = response.body.getReader();
        let length = 0, chunks = 0, mismatches = 0;
        for (;;) {
          const { done, value } = await reader.read();
          if (done) break;
          for (let i = 0; i < value.length; i += 4099) if (value[i] !== (length + i) % 251) mismatches++;
          length += value.length;
          chunks++;
        }
        const bytes = new Uint8Array(3 * 524288 + 1000).map((_, i) => i % 251);
        const uploads = {};
        for (const [what, body] of [["blob", new Blob([bytes])], ["buffer", bytes.buffer],
            ["stream", new ReadableStream({ start(c) { c.enqueue(bytes.slice(0, 700000)); c.enqueue(bytes.slice(700000)); c.close(); } })]]) {
          const answer = await fetch(url("h1", "/upload"), { method: "PUT", body, duplex: "half" });
          uploads[what] = await answer.json();
        }
        return { length, many: chunks > 1, mismatches, uploads };`);
      const whole = { length: 3 * 524288 + 1000, mismatches: 0 };
      assert.deepEqual(got, { length: 5 * 1048576 + 123, many: true, mismatches: 0,
        uploads: { blob: whole, buffer: whole, stream: whole } });
    });

    // Counted on the page's own fetch, which carries the bridge's calls: a small answer comes whole
    // with its head in one request to the bridge, a refusal in one too, and a large body still
    // streams in reads of its own after the first.
    test("a small GET takes one round trip to the bridge on both protocols", async () => {
      const got = await inPage(`
        const seen = [];
        const own = globalThis.fetch;
        globalThis.fetch = (input, init) => {
          seen.push(new URL(String(input), location.href).pathname);
          return own(input, init);
        };
        const trips = async (run) => {
          seen.length = 0;
          const value = await run();
          return { value, trips: [...seen] };
        };
        const failure = (promise) => promise.then(() => "resolved", (e) => e.name + ": " + e.message);
        try {
          const out = {};
          for (const server of ["h1", "h2"]) {
            out[server] = await trips(async () => {
              const response = await fetch(url(server, "/bytes/100"));
              const body = new Uint8Array(await response.arrayBuffer());
              return [response.status, body.length, body.every((b, i) => b === i % 251)];
            });
          }
          out.empty = await trips(async () => (await fetch(url("h1", "/bytes/0"))).text());
          out.blocked = await trips(() => failure(fetch("https://example.com/")));
          out.large = await trips(async () => {
            const reader = (await fetch(url("h1", "/bytes/" + 3 * 1048576))).body.getReader();
            let length = 0, mismatches = 0;
            for (;;) {
              const { done, value } = await reader.read();
              if (done) break;
              for (let i = 0; i < value.length; i += 4099) if (value[i] !== (length + i) % 251) mismatches++;
              length += value.length;
            }
            return [length, mismatches];
          });
          return out;
        } finally {
          globalThis.fetch = own;
        }`);
      const one = ["/ipc-batch"];
      assert.deepEqual(got.h1, { value: [200, 100, true], trips: one });
      assert.deepEqual(got.h2, { value: [200, 100, true], trips: one });
      assert.deepEqual(got.empty, { value: "", trips: one });
      assert.deepEqual(got.blocked, { value: "TypeError: blocked: example.com is not an Parvel host", trips: one });
      assert.deepEqual(got.large.value, [3 * 1048576, 0]);
      assert.equal(got.large.trips[0], "/ipc-batch");
      assert.ok(got.large.trips.length >= 2, got.large.trips.join(" "));
      assert.ok(got.large.trips.slice(1).every((path) => path === "/ipc/http_read"), got.large.trips.join(" "));
    });

    // The engine's own fetch resolves at the head: a page that looks at the status first, or
    // bounds its wait for the head, must not wait for a body the server holds back (a stream, a
    // slow download). The body is released only after the fetch has resolved.
    test("resolves at the head while the server holds the body back, on both protocols", async () => {
      const got = await inPage(`
        const out = {};
        for (const server of ["h1", "h2"]) {
          const name = server + "-" + crypto.randomUUID();
          const noHead = new Promise((resolve) => setTimeout(() => resolve("no head in 5 s"), 5000));
          const response = await Promise.race([fetch(url(server, "/held-body/" + name)), noHead]);
          const released = (await (await fetch(url(server, "/release/" + name))).json()).released;
          if (typeof response === "string") {
            out[server] = { head: response, released };
            continue;
          }
          const head = { ok: response.ok, status: response.status, held: response.headers.get("x-held") === name };
          const reader = response.body.getReader();
          let length = 0, mismatches = 0;
          for (;;) {
            const { done, value } = await reader.read();
            if (done) break;
            for (let i = 0; i < value.length; i++) if (value[i] !== (length + i) % 251) mismatches++;
            length += value.length;
          }
          out[server] = { head, released, length, mismatches };
        }
        return out;`);
      const expected = { head: { ok: true, status: 200, held: true }, released: true, length: 1000, mismatches: 0 };
      assert.deepEqual(got, { h1: expected, h2: expected });
    });

    test("follows redirects, reports refusals and broken bodies, and aborts", async () => {
      const got = await inPage(`
        const failure = async (promise) => {
          try { await promise; return "resolved"; } catch (e) { return e.name + ": " + e.message; }
        };
        const redirected = await fetch(url("h2", "/redirect/2/302"));
        const pending = new AbortController();
        const held = fetch(url("h2", "/hold"), { signal: pending.signal });
        setTimeout(() => pending.abort(), 100);
        const reading = new AbortController();
        const stalled = await fetch(url("h1", "/stall"), { signal: reading.signal });
        const reader = stalled.body.getReader();
        const first = (await reader.read()).value.length;
        const next = reader.read();
        reading.abort();
        return {
          redirected: redirected.redirected,
          finalPath: (await redirected.json()).path,
          foreign: await failure(fetch(url("h1", "/redirect-foreign"))),
          blocked: await failure(fetch("https://example.com/")),
          broken: await failure((async () => {
            const reader = (await fetch(url("h1", "/drop"))).body.getReader();
            while (!(await reader.read()).done);
          })()),
          // The engine's own body readers wrap the stream's error in a TypeError of theirs.
          brokenWhole: await failure((await fetch(url("h1", "/drop"))).arrayBuffer()),
          pending: await failure(held),
          first,
          reading: await failure(next),
          missing: [(await fetch(url("h1", "/status/404"))).status, (await fetch(url("h1", "/status/204"))).body],
        };`);
      assert.equal(got.redirected, true);
      assert.equal(got.finalPath, "/redirect/0/302");
      assert.equal(got.foreign, "TypeError: error following redirect: redirect to a host outside of the app");
      assert.equal(got.blocked, "TypeError: blocked: example.com is not an Parvel host");
      assert.match(got.broken, /^TypeError: error reading a response body: /);
      assert.match(got.brokenWhole, /^TypeError: .*error reading a response body: /);
      assert.match(got.pending, /^AbortError: /);
      assert.equal(got.first, 1000);
      assert.match(got.reading, /^AbortError: /);
      assert.deepEqual(got.missing, [404, null]);
    });
  });

  describe("WebSocket", () => {
    test("opens, carries text and binary messages and closes with the server's code", async () => {
      const got = await inPage(`
        const events = [];
        const socket = new WebSocket(wss("/echo"), ["chat"]);
        socket.binaryType = "arraybuffer";
        await new Promise((resolve, reject) => {
          socket.onopen = () => { events.push(["open", socket.readyState, socket.protocol]); socket.send("hello ☃"); };
          socket.onmessage = (e) => { events.push(["message", e.data]); socket.close(4001, "done"); };
          socket.onclose = (e) => { events.push(["close", e.code, e.reason, e.wasClean]); resolve(); };
          socket.onerror = () => events.push(["error"]);
          setTimeout(() => reject(new Error("no close: " + JSON.stringify(events))), 10000);
        });
        const binary = await new Promise((resolve) => {
          const s = new WebSocket(wss("/binary3"));
          s.binaryType = "arraybuffer";
          s.onmessage = (e) => { resolve([...new Uint8Array(e.data)]); s.close(); };
        });
        const blob = await new Promise((resolve) => {
          const s = new WebSocket(wss("/binary3"));
          s.onmessage = async (e) => { resolve([e.data instanceof Blob, [...new Uint8Array(await e.data.arrayBuffer())]]); s.close(); };
        });
        const serverClose = await new Promise((resolve) => {
          const s = new WebSocket(wss("/close-4000"));
          s.onclose = (e) => resolve([e.code, e.reason]);
        });
        return { events, binary, blob, serverClose };`);
      assert.deepEqual(got.events, [
        ["open", 1, "chat"],
        ["message", "hello ☃"],
        ["close", 4001, "done", true],
      ]);
      assert.deepEqual(got.binary, [1, 2, 3]);
      assert.deepEqual(got.blob, [true, [1, 2, 3]]);
      assert.deepEqual(got.serverClose, [4000, "bye"]);
    });

    test("carries messages sent back to back in order, and closes after them", async () => {
      // Sends do not wait for each other's answers: the calls travel in batches, in call order.
      const got = await inPage(`
        const socket = new WebSocket(wss("/echo"));
        const echoed = [];
        return await new Promise((resolve, reject) => {
          socket.onopen = () => {
            for (let i = 0; i < 3000; i++) socket.send("m" + i + " ☃".repeat(i % 5));
          };
          socket.onmessage = (e) => {
            if (echoed.push(e.data) === 3000) socket.close(4002, "after all");
          };
          socket.onclose = (e) => resolve({ echoed, code: e.code, reason: e.reason });
          setTimeout(() => reject(new Error("no close after " + echoed.length)), 30000);
        });`);
      const sent = Array.from({ length: 3000 }, (_, i) => "m" + i + " ☃".repeat(i % 5));
      assert.equal(got.echoed.length, sent.length);
      assert.deepEqual(got.echoed, sent);
      assert.deepEqual([got.code, got.reason], [4002, "after all"]);
    });

    test("reports a failed handshake as error then close 1006, and refuses bad arguments", async () => {
      const got = await inPage(`
        const failed = await new Promise((resolve) => {
          const seen = [];
          const s = new WebSocket(wss("/status404-open"));
          s.onerror = () => seen.push("error");
          s.onclose = (e) => resolve([...seen, e.code, e.wasClean]);
        });
        const thrown = (make) => { try { make(); return "no error"; } catch (e) { return e.name; } };
        return {
          failed,
          scheme: thrown(() => new WebSocket("ftp://localhost/")),
          protocol: thrown(() => new WebSocket(wss("/echo"), ["bad protocol"])),
          early: thrown(() => new WebSocket(wss("/echo")).send("too soon")),
        };`);
      assert.deepEqual(got, {
        failed: ["error", 1006, false],
        scheme: "SyntaxError",
        protocol: "SyntaxError",
        early: "InvalidStateError",
      });
    });
  });
});
