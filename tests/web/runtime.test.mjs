// The bridge's runtime as a client's bundler and tests meet it under Node: one API however often
// and however it is loaded, with its native hook defined once, and the same API over a
// transport of the test's own.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';
import vm from 'node:vm';

const runtime = new URL('../../web-runtime/', import.meta.url);

test('a second copy, as a module or a script, finds the first and defines nothing again', async () => {
  const first = await import(new URL('parvel.mjs', runtime));
  const hook = Object.getOwnPropertyDescriptor(globalThis, '__parvelChannel');
  assert.equal(typeof hook?.value, 'function');
  assert.equal(hook.configurable, false);
  // A bundled copy is another module instance of the same source.
  const second = await import(new URL('parvel.mjs?bundled', runtime));
  assert.equal(second.default, first.default);
  assert.equal(second.invoke, globalThis.parvel.invoke);
  vm.runInThisContext(readFileSync(new URL('parvel.js', runtime), 'utf8'));
  assert.equal(globalThis.parvel, first.default);
  assert.equal(Object.getOwnPropertyDescriptor(globalThis, '__parvelChannel').value, hook.value);
  // The older paths are the same parts.
  const { invoke } = await import(new URL('desktop/runtime.js', runtime));
  const { default: fetch } = await import(new URL('net/fetch.js', runtime));
  assert.equal(invoke, first.invoke);
  assert.equal(fetch, first.fetch);
  assert.ok(Object.isFrozen(first.default));
});

test('create builds the API over a given transport', async () => {
  const { create } = await import(new URL('parvel.mjs', runtime));
  const calls = [];
  class Channel {
    static next = 1;
    id = Channel.next++;
    constructor(onmessage) { this.onmessage = onmessage; }
    toJSON() { return this.id; }
    close() {}
  }
  let listener;
  const invoke = async (cmd, args) => {
    calls.push([cmd, args]);
    if (cmd === 'plugin:event|listen') {
      listener = args.handler;
      return 9;
    }
    if (cmd === 'http_request') return { status: 204, reason: 'No Content', headers: [], url: args.request.url, redirected: false, readable: false };
    if (cmd === 'save_begin') return null;
    return null;
  };
  const api = create({ invoke, Channel, nextId: () => 41 });
  const seen = [];
  await api.onDesktop((event) => seen.push(event));
  listener.onmessage({ event: 'desktop', id: 9, payload: { kind: 'zoom', value: 1.1 } });
  assert.deepEqual(seen, [{ kind: 'zoom', value: 1.1 }]);
  const response = await api.fetch('https://api.example/x');
  assert.equal(response.status, 204);
  assert.deepEqual(calls.find(([cmd]) => cmd === 'http_request')[1].request.id, 41);
  assert.equal(await api.saveFile('a.txt', new Uint8Array(1)), false);
});

test('with a post channel, a socket sends each batch at once, in call order, waiting for no answer', async () => {
  const { create } = await import(new URL('parvel.mjs', runtime));
  class Channel {
    constructor(onmessage) { this.onmessage = onmessage; }
    toJSON() { return 5; }
    close() {}
  }
  let events;
  let opened;
  const invoked = [];
  const invoke = (cmd, args) => {
    invoked.push(cmd);
    if (cmd !== 'socket_open') return new Promise(() => {});
    events = args.events;
    return new Promise((resolve) => { opened = resolve; });
  };
  const posted = [];
  // Nothing it posts is ever answered.
  const postCalls = (calls) => { posted.push(calls); return new Promise(() => {}); };
  const api = create({ invoke, Channel, nextId: () => 3, postCalls,
    invokeBatch: () => assert.fail('a batch went through invoke') });
  const ws = new api.WebSocket('wss://api.example/live');
  events.onmessage({ t: 'open', protocol: '' });
  ws.send('one');
  ws.send('two');
  await new Promise((resolve) => setTimeout(resolve, 10));
  assert.deepEqual(posted, [], 'sent before socket_open answered');
  opened(null);
  await new Promise((resolve) => setTimeout(resolve, 0));
  ws.send('three');
  await new Promise((resolve) => setTimeout(resolve, 0));
  ws.send('four');
  ws.close(1000, 'bye');
  await new Promise((resolve) => setTimeout(resolve, 0));
  const text = (calls) => calls.map(([cmd, args]) => `${cmd}:${args.text ?? args.code}`);
  assert.deepEqual(posted.map(text), [['socket_send:one', 'socket_send:two'], ['socket_send:three'],
    ['socket_send:four', 'socket_close:1000']]);
  assert.ok(posted.flat().every(([, args]) => args.id === 3));
  assert.deepEqual(invoked, ['socket_open']);
});
