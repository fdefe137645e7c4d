// The baseline: Node's ws client talking straight to the echo server.
//   node direct-client.mjs URL CA_FILE COUNT  ->  {"pingpong_s": .., "pipelined_s": ..}
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';

const require = createRequire(new URL('../../tests/peers/package.json', import.meta.url));
const WebSocket = require('ws');
const [url, ca, countText] = process.argv.slice(2);
const count = Number(countText);

const ws = new WebSocket(url, { ca: readFileSync(ca) });
await new Promise((resolve) => ws.once('open', resolve));
const message = 'x'.repeat(64);

let start = process.hrtime.bigint();
for (let i = 0; i < count; i++) {
  const echoed = new Promise((resolve) => ws.once('message', resolve));
  ws.send(message);
  await echoed;
}
const pingpong = Number(process.hrtime.bigint() - start) / 1e9;

start = process.hrtime.bigint();
await new Promise((resolve) => {
  let left = count;
  ws.on('message', () => { if (--left === 0) resolve(); });
  for (let i = 0; i < count; i++) ws.send(message);
});
const pipelined = Number(process.hrtime.bigint() - start) / 1e9;
ws.close();
console.log(JSON.stringify({ pingpong_s: pingpong, pipelined_s: pipelined }));
