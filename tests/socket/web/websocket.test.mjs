// The web client's WebSocket class against a real server, through parvel-headless.
//   node --test websocket.test.mjs   (PARVEL_HEADLESS, PARVEL_WEB set)
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { HeadlessBridge } from '../../support/headless.mjs';
import { makeCertificates, startPeer } from '../../support/peers.mjs';

const { create } = await import(join(process.env.PARVEL_WEB, 'parvel.mjs'));

const dir = mkdtempSync(join(tmpdir(), 'parvel-ws-'));
let peer;
let port;
let bridge;
let WebSocket;

before(async () => {
  makeCertificates(dir);
  peer = await startPeer('socket-server.mjs', [join(dir, 'server.pem'), join(dir, 'server.key')]);
  port = peer.ports.port;
  bridge = new HeadlessBridge(process.env.PARVEL_HEADLESS, ['--data-dir', join(dir, 'data'),
    '--api-origin', `https://localhost:${port}`, '--ca-file', join(dir, 'ca.pem')]);
  let id = 1000;
  WebSocket = create({ invoke: bridge.invoke, Channel: bridge.Channel, nextId: () => id++ }).WebSocket;
});

after(async () => {
  await bridge.close();
  await peer.stop();
  rmSync(dir, { recursive: true, force: true });
});

const url = (path) => `wss://localhost:${port}${path}`;
const next = (ws, type) => new Promise((resolve) => ws.addEventListener(type, resolve, { once: true }));

test('echoes text and closes cleanly with our code', async () => {
  const ws = new WebSocket(url('/echo'));
  assert.equal(ws.readyState, WebSocket.CONNECTING);
  assert.throws(() => ws.send('too early'), { name: 'InvalidStateError' });
  await next(ws, 'open');
  assert.equal(ws.readyState, WebSocket.OPEN);
  assert.equal(ws.protocol, '');
  const seen = [];
  ws.onmessage = (e) => seen.push(`handler:${e.data}`);
  ws.addEventListener('message', (e) => seen.push(`listener:${e.data}`));
  ws.send('hi \u2603');
  await next(ws, 'message');
  assert.deepEqual(seen.sort(), ['handler:hi \u2603', 'listener:hi \u2603']);
  ws.close(1000, 'done');
  assert.equal(ws.readyState, WebSocket.CLOSING);
  const close = await next(ws, 'close');
  assert.equal(ws.readyState, WebSocket.CLOSED);
  assert.deepEqual([close.code, close.reason, close.wasClean], [1000, 'done', true]);
});

test('negotiates a subprotocol', async () => {
  const ws = new WebSocket(url('/protocol-first'), ['chat', 'superchat']);
  await next(ws, 'open');
  assert.equal(ws.protocol, 'chat');
  ws.close();
  assert.equal((await next(ws, 'close')).code, 1000);
  // Duplicates are compared case-sensitively, as browsers do; every tchar mark is allowed.
  const cased = new WebSocket(url('/protocol-first'), ['Chat', "chat!#$%&'*+-.^_`|~09"]);
  await next(cased, 'open');
  assert.equal(cased.protocol, 'Chat');
  cased.close();
  await next(cased, 'close');
});

test('delivers binary messages as ArrayBuffer or Blob', async () => {
  const a = new WebSocket(url('/binary3'));
  a.binaryType = 'arraybuffer';
  const m = await next(a, 'message');
  assert.ok(m.data instanceof ArrayBuffer);
  assert.deepEqual([...new Uint8Array(m.data)], [1, 2, 3]);
  const b = new WebSocket(url('/binary3'));
  assert.equal(b.binaryType, 'blob');
  const blob = (await next(b, 'message')).data;
  assert.ok(blob instanceof Blob);
  assert.deepEqual([...new Uint8Array(await blob.arrayBuffer())], [1, 2, 3]);
  a.close();
  b.close();
});

test('a failed handshake is an error, then close 1006', async () => {
  const ws = new WebSocket(url('/status200'));
  const order = [];
  ws.onerror = () => order.push('error');
  ws.onclose = (e) => order.push(`close ${e.code} ${e.wasClean}`);
  await next(ws, 'close');
  assert.deepEqual(order, ['error', 'close 1006 false']);
});

test('a refused URL is an error, then close 1006', async () => {
  const ws = new WebSocket(`ws://localhost:${port}/echo`);
  const order = [];
  ws.addEventListener('error', () => order.push('error'));
  ws.addEventListener('close', (e) => order.push(`close ${e.code}`));
  await next(ws, 'close');
  assert.deepEqual(order, ['error', 'close 1006']);
});

test('closing while connecting ends with 1006 and no error', async () => {
  const ws = new WebSocket(url('/silent'));
  let errors = 0;
  ws.onerror = () => errors++;
  ws.close();
  const close = await next(ws, 'close');
  assert.equal(close.code, 1006);
  assert.equal(errors, 0);
});

test('checks its arguments like a browser', () => {
  assert.throws(() => new WebSocket('ftp://localhost/'), { name: 'SyntaxError' });
  assert.throws(() => new WebSocket(url('/echo#x')), { name: 'SyntaxError' });
  const syntaxError = (e) => e instanceof DOMException && e.name === 'SyntaxError';
  // Each subprotocol must be an HTTP token (RFC 7230 tchar), and none may repeat.
  const refused = [
    ['a', 'a'],
    'a\r\nX-Injected: yes',
    ['chat', 'a\r\nCookie: x=1'],
    ['a\nb'],
    ['\u00e9'],
    ['a b'],
    [''],
    ['a,b'],
    ['a;b'],
    ['(a)'],
    ['a/b'],
    ['a\u0000'],
    ['a\tb'],
  ];
  for (const protocols of refused) {
    assert.throws(() => new WebSocket(url('/echo'), protocols), syntaxError, JSON.stringify(protocols));
  }
  const ws = new WebSocket(url('/silent'));
  assert.throws(() => ws.close(1001), { name: 'InvalidAccessError' });
  assert.throws(() => ws.close(1000, 'x'.repeat(124)), { name: 'SyntaxError' });
  ws.close();
});
