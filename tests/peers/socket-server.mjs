// A WebSocket server over TLS for the socket bridge tests. Each path provokes one behaviour.
// Prints JSON lines: {"port", "stallPort"} once listening, then {"upgrade"} for every upgrade
// request and {"closed"} for every connection that ended, so tests can see the server's side.
// stallPort takes TCP connections and never says a word (a TLS set-up that never finishes);
// "badTls" gives a port per certificate that fails verification (CERT's folder holds them, see
// make-certs.sh), each answering the TLS hello with that certificate.
//   node socket-server.mjs CERT KEY
import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { createServer } from 'node:https';
import { createServer as createTcpServer } from 'node:net';
import { WebSocketServer } from 'ws';

const [cert, key] = process.argv.slice(2);
const log = (line) => process.stdout.write(JSON.stringify(line) + '\n');
const accept = (key) =>
  createHash('sha1').update(key + '258EAFA5-E914-47DA-95CA-C5AB0DC85B11').digest('base64');

const server = createServer({ cert: readFileSync(cert), key: readFileSync(key) });
const chooseFirst = new WebSocketServer({ noServer: true, handleProtocols: (p) => [...p][0] ?? false });
const chooseNone = new WebSocketServer({ noServer: true, handleProtocols: () => false });

// /padded/N answers with N header fields of about 1 KiB each besides its own.
chooseFirst.on('headers', (headers, req) => {
  const padded = /^\/padded\/(\d+)$/.exec(req.url);
  for (let i = 0; padded && i < Number(padded[1]); i++) headers.push(`X-Pad-${i}: ${'p'.repeat(1000)}`);
});

function raw(socket, head) {
  socket.write(head.join('\r\n') + '\r\n\r\n');
}

function serve(ws, path) {
  ws.on('close', (code, reason) => log({ closed: { path, code, reason: reason.toString() } }));
  switch (path) {
    case '/echo':
    case '/protocol-first':
    case '/protocol-none':
    case '/padded/10':
    case '/padded/290':
      ws.on('message', (data, binary) => ws.send(data, { binary }));
      break;
    case '/text':
      ws.send('hello \u2603');
      break;
    case '/binary3':
      ws.send(Buffer.from([1, 2, 3]));
      break;
    case '/close-4000':
      ws.close(4000, 'bye');
      break;
    case '/close-no-code':
      ws.close();
      break;
    case '/bad-utf8':
      // A text frame whose payload is not UTF-8.
      ws._socket.write(Buffer.from([0x81, 0x02, 0xc3, 0x28]));
      break;
    case '/big-frame':
      ws.send(Buffer.alloc(16 * 1024 * 1024 + 1));
      break;
    case '/frame-at-limit':
      ws.send(Buffer.alloc(16 * 1024 * 1024), () => ws.send('after'));
      break;
    case '/big-message': {
      // 65 MiB in frames of 13 MiB: no frame is too large, the message is.
      const part = Buffer.alloc(13 * 1024 * 1024);
      for (let i = 0; i < 5; i++) ws.send(part, { binary: true, fin: i === 4 });
      break;
    }
  }
}

server.on('upgrade', (req, socket, head) => {
  const path = req.url;
  log({ upgrade: path, headers: req.rawHeaders });
  socket.on('error', () => {});
  const key = req.headers['sec-websocket-key'];
  const hop = /^\/hop\/(\d+)$/.exec(path);
  if (hop) {
    const n = Number(hop[1]);
    raw(socket, ['HTTP/1.1 302 Found', `Location: ${n === 0 ? '/echo' : `/hop/${n - 1}`}`, 'Content-Length: 0']);
    return;
  }
  switch (path) {
    case '/status200':
      raw(socket, ['HTTP/1.1 200 OK', 'Content-Length: 0']);
      return;
    case '/status599':
      raw(socket, ['HTTP/1.1 599 Whatever', 'Content-Length: 0']);
      return;
    case '/status200-stalled':
      // A refusal whose chunked body never ends.
      raw(socket, ['HTTP/1.1 200 OK', 'Transfer-Encoding: chunked']);
      socket.write('5\r\nhello\r\n');
      socket.on('data', () => {});
      return;
    case '/status404-open':
      // A refusal whose announced body never comes in full.
      raw(socket, ['HTTP/1.1 404 Not Found', 'Content-Length: 1000']);
      socket.write('not');
      socket.on('data', () => {});
      return;
    case '/frames-with-answer': {
      // The answer, a text frame and a close frame in one write.
      const head = ['HTTP/1.1 101 Switching Protocols', 'Upgrade: websocket', 'Connection: Upgrade', `Sec-WebSocket-Accept: ${accept(key)}`];
      const frames = Buffer.from([0x81, 0x05, ...Buffer.from('hello'), 0x88, 0x04, 0x03, 0xe8, ...Buffer.from('ok')]);
      socket.write(Buffer.concat([Buffer.from(head.join('\r\n') + '\r\n\r\n'), frames]));
      socket.on('data', () => socket.end());
      return;
    }
    case '/redirect-foreign':
      raw(socket, ['HTTP/1.1 307 Temporary Redirect', `Location: https://127.0.0.1:${server.address().port}/foreign`, 'Content-Length: 0']);
      return;
    case '/no-accept':
      raw(socket, ['HTTP/1.1 101 Switching Protocols', 'Upgrade: websocket', 'Connection: Upgrade']);
      return;
    case '/wrong-accept':
      raw(socket, ['HTTP/1.1 101 Switching Protocols', 'Upgrade: websocket', 'Connection: Upgrade', `Sec-WebSocket-Accept: ${accept(key + 'x')}`]);
      return;
    case '/protocol-other':
      raw(socket, ['HTTP/1.1 101 Switching Protocols', 'Upgrade: websocket', 'Connection: Upgrade', `Sec-WebSocket-Accept: ${accept(key)}`, 'Sec-WebSocket-Protocol: other']);
      return;
    case '/no-close-reply':
      // Opens, then never answers anything, not even a close frame.
      raw(socket, ['HTTP/1.1 101 Switching Protocols', 'Upgrade: websocket', 'Connection: Upgrade', `Sec-WebSocket-Accept: ${accept(key)}`]);
      socket.on('data', () => {});
      return;
    case '/silent':
      socket.on('data', () => {});
      return;
  }
  const wss = path === '/protocol-none' ? chooseNone : chooseFirst;
  wss.handleUpgrade(req, socket, head, (ws) => serve(ws, path));
});

const stall = createTcpServer((socket) => socket.on('error', () => {}));
const folder = dirname(cert);
const listening = (s) => new Promise((done) => s.listen(0, '127.0.0.1', () => done(s.address().port)));
const badTls = {};
for (const [kind, name] of [['selfSigned', 'untrusted'], ['unknownCa', 'other-ca'],
  ['wrongHost', 'wrong-host'], ['expired', 'expired']]) {
  const bad = createServer({ cert: readFileSync(join(folder, `${name}.pem`)),
    key: readFileSync(join(folder, `${name}.key`)) });
  bad.on('tlsClientError', () => {});
  badTls[kind] = await listening(bad);
}
const stallPort = await listening(stall);
log({ port: await listening(server), stallPort, badTls });
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
