// The web client's fetch replacement against parvel-headless and the loopback servers.
// Usage: node --test fetch.test.mjs  (PARVEL_HEADLESS set)
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { mkdtempSync, rmSync } from 'node:fs';
import { readFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import parvel, { UPLOAD_CHUNK } from '../../../web-runtime/parvel.mjs';
import { HeadlessBridge } from '../../support/headless.mjs';
import { makeCertificates, startPeer } from '../../support/peers.mjs';

const headlessBinary = process.env.PARVEL_HEADLESS;
const MiB = 1 << 20;

// Peak resident memory of a process in bytes.
async function peakRss(pid) {
  const status = await readFile(`/proc/${pid}/status`, 'utf8');
  return Number(/VmHWM:\s+(\d+) kB/.exec(status)[1]) * 1024;
}

let work;
let servers;
let ports;
let host;
let fetch;

const url = (server, p) => `https://127.0.0.1:${ports[server]}${p}`;
const pattern = (offset, length) => {
  const out = new Uint8Array(length);
  for (let i = 0; i < length; i++) out[i] = (offset + i) % 251;
  return out;
};

before(async () => {
  work = mkdtempSync(path.join(tmpdir(), 'parvel-fetch-'));
  makeCertificates(work);
  servers = await startPeer('http-server.mjs', [work]);
  ports = servers.ports;
  const origins = ['h1', 'h2', 'raw'].map((s) => `https://127.0.0.1:${ports[s]}`).join(' ');
  const env = { ...process.env };
  host = new HeadlessBridge(headlessBinary, [
    '--data-dir', path.join(work, 'data'),
    '--api-origin', origins,
    '--ca-file', path.join(work, 'ca.pem'),
    '--', '--hidden',
  ]);
  fetch = parvel.create({ invoke: host.invoke, Channel: host.Channel }).fetch;
});

after(async () => {
  await host?.close();
  await servers?.stop();
  rmSync(work, { recursive: true, force: true });
});

describe('fetch over the bridge', () => {
  test('answers standard responses over HTTP/1.1 and HTTP/2', async () => {
    for (const [server, version] of [['h1', '1.1'], ['h2', '2.0']]) {
      const response = await fetch(url(server, '/echo?x=1'), {
        method: 'POST',
        headers: { 'X-One': 'a', 'Content-Type': 'application/json' },
        body: JSON.stringify({ hello: 'wörld' }),
      });
      assert.equal(response.status, 200);
      assert.equal(response.statusText, 'OK');
      assert.equal(response.ok, true);
      assert.equal(response.url, url(server, '/echo?x=1'));
      assert.equal(response.redirected, false);
      assert.equal(response.headers.get('content-type'), 'application/json');
      const echo = await response.json();
      assert.equal(echo.version, version);
      assert.equal(echo.method, 'POST');
      assert.equal(echo.length, Buffer.byteLength(JSON.stringify({ hello: 'wörld' })));
      assert.deepEqual(echo.headers.filter(([n]) => n === 'x-one'), [['x-one', 'a']]);
    }
  });

  test('follows redirects and reports them', async () => {
    const response = await fetch(url('h2', '/redirect/2/302'));
    assert.equal(response.redirected, true);
    assert.equal(response.url, url('h2', '/redirect/0/302'));
    assert.equal((await response.json()).path, '/redirect/0/302');
    await assert.rejects(fetch(url('h1', '/redirect-foreign')), {
      name: 'TypeError',
      message: 'error following redirect: redirect to a host outside of the app',
    });
  });

  test('refusals become TypeErrors with the bridge text', async () => {
    await assert.rejects(fetch(`https://127.0.0.1:${ports.foreign}/`), {
      name: 'TypeError',
      message: 'blocked: 127.0.0.1 is not an Parvel host',
    });
  });

  test('bodies without content are null and HEAD works', async () => {
    const none = await fetch(url('h1', '/status/204'));
    assert.equal(none.status, 204);
    assert.equal(none.body, null);
    const head = await fetch(url('h2', '/echo'), { method: 'HEAD' });
    assert.equal(head.body, null);
    const missing = await fetch(url('h1', '/status/404'));
    assert.equal(missing.statusText, 'Not Found');
    assert.equal(await missing.text(), 'status 404');
  });

  test('uploads Blobs, buffers and streams in chunks, with length where known', async () => {
    const bytes = pattern(0, 3 * UPLOAD_CHUNK + 1000);
    const bodies = [
      ['blob', new Blob([bytes]), true],
      ['buffer', bytes.buffer, true],
      [
        'stream',
        new ReadableStream({
          start(c) {
            for (let i = 0; i < bytes.length; i += 100000) c.enqueue(bytes.slice(i, i + 100000));
            c.close();
          },
        }),
        false,
      ],
    ];
    for (const [what, body, known] of bodies) {
      const before = host.calls.length;
      const response = await fetch(url('h2', '/echo'), { method: 'PUT', body, duplex: 'half' });
      const echo = await response.json();
      assert.equal(echo.length, bytes.length, what);
      assert.equal(echo.sha256, createHash('sha256').update(bytes).digest('hex'), what);
      const writes = host.calls.slice(before).filter((c) => c.cmd === 'http_write');
      assert.deepEqual(
        writes.map((w) => w.args.byteLength),
        [UPLOAD_CHUNK, UPLOAD_CHUNK, UPLOAD_CHUNK, 1000, 0],
        what,
      );
      const request = host.calls.slice(before).find((c) => c.cmd === 'http_request');
      assert.equal(request.args.request.body.length, known ? bytes.length : undefined, what);
    }
  });

  test('AbortSignal cancels before, while the head is pending and while reading', async () => {
    const early = new AbortController();
    early.abort();
    await assert.rejects(fetch(url('h1', '/echo'), { signal: early.signal }), { name: 'AbortError' });

    const pending = new AbortController();
    const waiting = fetch(url('h2', '/hold'), { signal: pending.signal });
    setTimeout(() => pending.abort(), 100);
    await assert.rejects(waiting, { name: 'AbortError' });

    const reading = new AbortController();
    const response = await fetch(url('h1', '/stall'), { signal: reading.signal });
    const reader = response.body.getReader();
    assert.equal((await reader.read()).value.length, 1000);
    const next = reader.read();
    reading.abort();
    await assert.rejects(next, { name: 'AbortError' });
  });

  test('resolves at the head while the server holds the body back', async () => {
    for (const server of ['h1', 'h2']) {
      const name = `${server}-${Math.random().toString(36).slice(2)}`;
      let timer;
      const noHead = new Promise((resolve) => {
        timer = setTimeout(() => resolve('no head in 5 s'), 5000);
      });
      const response = await Promise.race([fetch(url(server, `/held-body/${name}`)), noHead]);
      clearTimeout(timer);
      const release = await fetch(url(server, `/release/${name}`));
      assert.deepEqual(await release.json(), { released: true }, `${server}: the body was held until now`);
      assert.notEqual(typeof response, 'string', `${server}: ${response}`);
      assert.equal(response.status, 200);
      assert.equal(response.headers.get('x-held'), name);
      assert.deepEqual(new Uint8Array(await response.arrayBuffer()), pattern(0, 1000), server);
    }
  });

  test('a body that came whole with its head still fails on a later abort of its signal', async () => {
    const controller = new AbortController();
    const response = await fetch(url('h1', '/bytes/100'), { signal: controller.signal });
    controller.abort();
    await assert.rejects(response.arrayBuffer(), { name: 'AbortError' });
    const plain = await fetch(url('h1', '/bytes/100'));
    assert.deepEqual(new Uint8Array(await plain.arrayBuffer()), pattern(0, 100));
  });

  test('cancelling the body reader aborts the exchange', async () => {
    const response = await fetch(url('h2', '/stall'));
    const before = host.calls.length;
    await response.body.cancel();
    const aborts = host.calls.slice(before).filter((c) => c.cmd === 'http_abort');
    assert.equal(aborts.length, 1);
    await assert.rejects(host.invoke('http_read', { id: aborts[0].args.id }), (e) => e === 'aborted');
  });

  test('a broken body fails the stream with the bridge text', async () => {
    const response = await fetch(url('h1', '/drop'));
    await assert.rejects(response.arrayBuffer(), (e) => {
      assert.ok(e instanceof TypeError);
      assert.match(e.message, /^error reading a response body: /);
      return true;
    });
  });

  test('a head a Response cannot carry fails the fetch and ends the exchange', async () => {
    for (const target of ['/status-999', '/status-600']) {
      const before = host.calls.length;
      await assert.rejects(fetch(url('raw', target)), (e) => {
        assert.ok(e instanceof TypeError, String(e));
        return true;
      });
      const request = host.calls.slice(before).find((c) => c.cmd === 'http_request');
      const id = request.args.request.id;
      // Nobody will read the body: the fetch ends the exchange at once (this transport brings
      // no read with the head), and no record is left holding the connection.
      assert.ok(
        host.calls.slice(before).some((c) => c.cmd === 'http_abort' && c.args.id === id),
        `${target}: the exchange was not ended`,
      );
      await assert.rejects(host.invoke('http_read', { id }), (e) => e === 'aborted');
    }
    // Header names no Headers object takes are left out natively; the rest arrives.
    const response = await fetch(url('raw', '/bad-names'));
    assert.deepEqual([...response.headers], [['content-length', '5'], ['x-good', '2']]);
    assert.equal(await response.text(), 'hello');
  });

  test('the global fetch goes through the runtime\'s own transport', async () => {
    // Under Node there is no app origin to carry the calls: the transport says so.
    await assert.rejects(parvel.fetch(url('h1', '/echo')), {
      name: 'TypeError',
      message: /^the desktop bridge is not reachable: /,
    });
  });

  test('100 MB down and up over both protocols with bounded memory', async (t) => {
    // Warm up first so the idle figure includes the client's own start-up.
    await (await fetch(url('h1', '/bytes/1000'))).arrayBuffer();
    await (await fetch(url('h2', '/bytes/1000'))).arrayBuffer();
    const idle = await peakRss(host.pid);
    const total = 100 * 1000 * 1000;
    for (const server of ['h1', 'h2']) {
      const response = await fetch(url(server, `/bytes/${total}`));
      let seen = 0;
      let wrong = 0;
      for await (const chunk of response.body) {
        for (let i = 0; i < chunk.length; i += 4099) if (chunk[i] !== (seen + i) % 251) wrong++;
        seen += chunk.length;
      }
      assert.equal(seen, total, server);
      assert.equal(wrong, 0, server);

      let produced = 0;
      const body = new ReadableStream({
        pull(c) {
          if (produced >= total) return c.close();
          const n = Math.min(MiB, total - produced);
          c.enqueue(pattern(produced, n));
          produced += n;
        },
      });
      const upload = await fetch(url(server, '/upload'), { method: 'POST', body, duplex: 'half' });
      assert.deepEqual(await upload.json(), { length: total, mismatches: 0 }, server);
    }
    const peak = await peakRss(host.pid);
    t.diagnostic(`parvel-headless peak RSS: idle ${(idle / MiB).toFixed(1)} MiB, after ${(peak / MiB).toFixed(1)} MiB`);
    // Sanitizer builds keep freed memory in quarantine, so their figures say nothing here.
    if (process.env.PARVEL_SANITIZED !== '1') {
      assert.ok(peak - idle < 64 * MiB, `peak ${peak} vs idle ${idle}`);
    }
  });
});
