// Loopback HTTP servers for the network bridge's tests: HTTP/1.1 and HTTP/2 over TLS with a
// test CA, a "foreign" origin that counts the requests reaching it, a server with an untrusted
// certificate, a port that accepts TCP but never answers TLS, a port where nothing listens, and
// a TLS server that answers fixed HTTP/1.1 bytes no ordinary server would send ("raw"), and one
// that drops the second request of each connection ("retiring"), and an HTTP/2 server whose
// front swallows PINGs ("pingless").
// Prints one JSON line with the ports, then serves until standard input ends. With --log-waits
// after the folder it also prints a line when a request reaches a wait that a test stages by:
// {"waiting": {"at": "connect"}} when the silent port accepts, {"waiting": {"at": "/hold",
// "http": "1.1"}} when a head is held back, {"waiting": {"at": "/upload", ...}} when an upload
// begins.
import { createHash } from 'node:crypto';
import fs from 'node:fs';
import http2 from 'node:http2';
import https from 'node:https';
import net from 'node:net';
import path from 'node:path';
import tls from 'node:tls';
import zlib from 'node:zlib';

const certs = process.argv[2];
if (!certs) {
  console.error('usage: http-server.mjs CERT_DIR');
  process.exit(2);
}
const logWaits = process.argv[3] === '--log-waits';
const waiting = (at, req) => {
  if (logWaits) {
    const line = req ? { at, http: req.httpVersion } : { at };
    process.stdout.write(JSON.stringify({ waiting: line }) + '\n');
  }
};
const read = (name) => fs.readFileSync(path.join(certs, name));
const trusted = { key: read('server.key'), cert: read('server.pem') };
const untrusted = { key: read('untrusted.key'), cert: read('untrusted.pem') };

// Byte i of every generated body and of every upload the servers check.
export const patternByte = (i) => i % 251;

function pattern(offset, length) {
  const out = Buffer.allocUnsafe(length);
  for (let i = 0; i < length; i++) out[i] = (offset + i) % 251;
  return out;
}

let foreignHits = 0;
const accepted = { h1: 0, h2: 0 };
const held = new Set(); // responses that never finish until the test ends
const heldBodies = new Map(); // /held-body/NAME responses by name, whose bodies wait for /release

function readBody(req, onChunk) {
  return new Promise((resolve, reject) => {
    req.on('data', onChunk);
    req.on('end', resolve);
    req.on('error', reject);
    req.on('aborted', () => reject(new Error('aborted')));
  });
}

async function streamPattern(res, total) {
  const size = 64 * 1024;
  for (let sent = 0; sent < total; ) {
    const n = Math.min(size, total - sent);
    if (!res.write(pattern(sent, n))) {
      await new Promise((r) => res.once('drain', r));
    }
    sent += n;
  }
  res.end();
}

// Answers with what the server saw of the request.
async function echo(req, res) {
  const hash = createHash('sha256');
  let length = 0;
  await readBody(req, (c) => {
    length += c.length;
    hash.update(c);
  });
  const body = {
    method: req.method,
    path: req.url,
    version: req.httpVersion,
    headers: [],
    length,
    sha256: hash.digest('hex'),
  };
  for (let i = 0; i < req.rawHeaders.length; i += 2) {
    body.headers.push([req.rawHeaders[i].toLowerCase(), req.rawHeaders[i + 1]]);
  }
  res.writeHead(200, { 'content-type': 'application/json' });
  res.end(JSON.stringify(body));
}

async function handle(req, res, api) {
  const url = new URL(req.url, 'https://loopback');
  const parts = url.pathname.split('/').filter(Boolean);
  if (url.searchParams.has('echo')) parts[0] = 'echo';
  const json = (status, value, headers = {}) => {
    res.writeHead(status, { 'content-type': 'application/json', ...headers });
    res.end(JSON.stringify(value));
  };
  switch (parts[0]) {
    case 'echo':
      return echo(req, res);
    case 'status': {
      const code = Number(parts[1]);
      res.writeHead(code, 'Server Words', { 'content-type': 'text/plain' });
      return res.end(code === 204 || code === 304 ? undefined : `status ${code}`);
    }
    case 'bytes':
      res.writeHead(200, { 'content-type': 'application/octet-stream', 'content-length': parts[1] });
      return streamPattern(res, Number(parts[1]));
    case 'chunked-bytes':
      // No length: the body ends when the stream does.
      res.writeHead(200, { 'content-type': 'application/octet-stream' });
      return streamPattern(res, Number(parts[1]));
    case 'gzip': {
      const text = 'gzip body '.repeat(Number(parts[1] ?? 1000));
      const packed = zlib.gzipSync(Buffer.from(text));
      res.writeHead(200, {
        'content-type': 'text/plain',
        'content-encoding': 'gzip',
        'content-length': packed.length,
      });
      return res.end(packed);
    }
    case 'encoded': {
      // /encoded/CODINGS: a text body in those content codings (a comma-separated list, applied
      // in order), whatever the request accepts. A coding the server does not know ("xyz")
      // leaves the bytes as they are, as a coding nobody here can undo.
      const text = Buffer.from('encoded body '.repeat(2000));
      const pack = { gzip: zlib.gzipSync, deflate: zlib.deflateSync, br: zlib.brotliCompressSync };
      let packed = text;
      for (const coding of parts[1].split(',')) packed = (pack[coding] ?? ((b) => b))(packed);
      res.writeHead(200, {
        'content-type': 'text/plain',
        'content-encoding': parts[1],
        'content-length': packed.length,
      });
      return res.end(packed);
    }
    case 'close-soon':
      // Answers, then closes the kept-alive connection from the server's side.
      res.writeHead(200, { 'content-type': 'text/plain', 'content-length': 2 });
      res.end('ok', () => setTimeout(() => (req.stream?.session ?? req.socket).destroy(), 100));
      return;
    case 'slow-read': {
      // /slow-read/MS: reads nothing of the body for MS milliseconds, then counts it.
      req.pause();
      await new Promise((r) => setTimeout(r, Number(parts[1])));
      req.resume();
      let length = 0;
      await readBody(req, (c) => (length += c.length));
      return json(200, { length });
    }
    case 'upload': {
      // Counts the body and checks it against the pattern without keeping it.
      waiting('/upload', req);
      let length = 0;
      let mismatches = 0;
      await readBody(req, (c) => {
        for (let i = 0; i < c.length; i++) if (c[i] !== (length + i) % 251) mismatches++;
        length += c.length;
      });
      return json(200, { length, mismatches });
    }
    case 'redirect': {
      // /redirect/N/CODE answers CODE with a relative Location N times, then echoes.
      const left = Number(parts[1]);
      const code = Number(parts[2] ?? 302);
      if (left === 0) return echo(req, res);
      await readBody(req, () => {});
      res.writeHead(code, { location: `/redirect/${left - 1}/${code}` });
      return res.end('moved');
    }
    case 'redirect-foreign':
      res.writeHead(302, { location: `https://127.0.0.1:${api.ports.foreign}/hit` });
      return res.end();
    case 'redirect-307-early':
      // Answers a streamed upload with a redirect before reading it.
      res.writeHead(307, { location: '/upload' });
      return res.end();
    case 'hits':
      return json(200, { hits: foreignHits });
    case 'connections':
      // The TLS connections each API server has accepted so far.
      return json(200, accepted);
    case 'cookies':
      res.setHeader('set-cookie', ['a=1', 'b=2']);
      res.setHeader('x-multi', ['one', 'two']);
      res.setHeader('x-latin', 'caf\u00e9');
      res.setHeader('X-Mixed-Case', 'yes');
      res.writeHead(200, { 'content-type': 'text/plain' });
      return res.end('ok');
    case 'padded':
      // /padded/N: N header fields of about 1 KiB each besides its own.
      for (let i = 0; i < Number(parts[1]); i++) res.setHeader(`x-pad-${i}`, 'p'.repeat(1000));
      res.writeHead(200, { 'content-type': 'text/plain' });
      return res.end('ok');
    case 'hold':
      // The head never comes.
      held.add(res);
      waiting('/hold', req);
      return;
    case 'stall':
      // Head and a first piece of body, then nothing.
      res.writeHead(200, { 'content-type': 'application/octet-stream' });
      res.write(pattern(0, 1000));
      held.add(res);
      return;
    case 'held-body': {
      // /held-body/NAME: the head at once, the body (1000 pattern bytes, no length) only when
      // /release/NAME comes.
      res.writeHead(200, { 'content-type': 'application/octet-stream', 'x-held': parts[1] });
      res.flushHeaders();
      heldBodies.set(parts[1], res);
      return;
    }
    case 'release': {
      const waiting = heldBodies.get(parts[1]);
      heldBodies.delete(parts[1]);
      waiting?.end(pattern(0, 1000));
      return json(200, { released: Boolean(waiting) });
    }
    case 'drop':
      // Head and part of the body, then the connection breaks.
      res.writeHead(200, { 'content-type': 'application/octet-stream', 'content-length': 100000 });
      res.write(pattern(0, 1000), () => {
        setTimeout(() => (req.stream ?? req.socket).destroy(), 50);
      });
      return;
    default:
      return json(404, { error: 'no such path' });
  }
}

function listen(server) {
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server.address().port)));
}

const api = { ports: {} };
// With PARVEL_PEER_CORS set, any origin may read the answers and preflights are granted: a page
// using the engine's own fetch from another origin can then be compared with the bridge.
const cors = Boolean(process.env.PARVEL_PEER_CORS);
const serve = (req, res) => {
  if (cors) {
    res.setHeader('access-control-allow-origin', '*');
    if (req.method === 'OPTIONS') {
      res.writeHead(204, {
        'access-control-allow-methods': 'GET, POST, PUT, DELETE',
        'access-control-allow-headers': req.headers['access-control-request-headers'] ?? '*',
        'access-control-max-age': '600',
      });
      return res.end();
    }
  }
  return handleRequest(req, res);
};
const handleRequest = (req, res) =>
  handle(req, res, api).catch((e) => {
    if (!res.headersSent) res.writeHead(500);
    res.end(String(e));
  });

const h1 = https.createServer({ ...trusted, ALPNProtocols: ['http/1.1'] }, serve);
// The abort races keep fifty streams of one connection open at once; a client slowed down by a
// sanitizer reads them behind, and Node's default session memory (10 MB) then refuses new
// streams with ENHANCE_YOUR_CALM, a refusal of the peer's own and no fault of the client's.
const h2 = http2.createSecureServer({ ...trusted, allowHTTP1: false, maxSessionMemory: 256 }, serve);
h1.on('secureConnection', () => accepted.h1++);
h2.on('secureConnection', () => accepted.h2++);
const foreign = https.createServer(trusted, (req, res) => {
  foreignHits++;
  res.end('foreign');
});
const bad = https.createServer(untrusted, (req, res) => res.end('untrusted'));
// Accepts, never speaks TLS.
const silent = net.createServer((socket) => {
  held.add(socket);
  waiting('connect');
});

// Fixed answers by path, for heads an ordinary server refuses to write.
const rawAnswers = {
  '/status-999': 'HTTP/1.1 999 Odd\r\ncontent-length: 5\r\n\r\nhello',
  '/status-600': 'HTTP/1.1 600 Odd\r\ncontent-length: 5\r\n\r\nhello',
  '/bad-names':
    'HTTP/1.1 200 OK\r\nx bad: 1\r\n: empty\r\nx-good: 2\r\nx@at: 3\r\n' +
    'content-length: 5\r\n\r\nhello',
};
const raw = tls.createServer({ ...trusted, ALPNProtocols: ['http/1.1'] }, (socket) => {
  let seen = '';
  socket.on('data', (data) => {
    seen += data.toString('latin1');
    for (let end; (end = seen.indexOf('\r\n\r\n')) >= 0; seen = seen.slice(end + 4)) {
      const target = seen.split(' ')[1];
      socket.write(rawAnswers[target] ?? 'HTTP/1.1 404 Not Found\r\ncontent-length: 0\r\n\r\n');
    }
  });
  socket.on('error', () => {});
});

// Drops every second request of a kept-alive connection unanswered, the way a server retires
// a connection while the client reuses it: a client must send that request again on a new
// connection, body included. Answers the rest like the API servers.
const retiring = https.createServer({ ...trusted, ALPNProtocols: ['http/1.1'] }, (req, res) => {
  req.socket.served = (req.socket.served ?? 0) + 1;
  if (req.socket.served === 2) {
    req.socket.destroy();
    return;
  }
  serve(req, res);
});

// An HTTP/2 server behind a front that passes every frame on except the client's PINGs, which
// it swallows: a server or proxy that hangs while the connection stays up ("pingless").
const pinglessBackend = http2.createServer({}, serve);
const pingless = tls.createServer({ ...trusted, ALPNProtocols: ['h2'] }, (front) => {
  const back = net.connect(api.ports.pinglessBackend, '127.0.0.1');
  let pending = Buffer.alloc(0);
  let preface = 24; // the client's connection preface comes before the frames
  front.on('data', (data) => {
    pending = Buffer.concat([pending, data]);
    if (preface > 0) {
      const n = Math.min(preface, pending.length);
      back.write(pending.subarray(0, n));
      pending = pending.subarray(n);
      preface -= n;
    }
    while (preface === 0 && pending.length >= 9) {
      const size = 9 + pending.readUIntBE(0, 3);
      if (pending.length < size) break;
      const type = pending[3];
      const ack = (pending[4] & 1) === 1;
      if (!(type === 6 && !ack)) back.write(pending.subarray(0, size));
      pending = pending.subarray(size);
    }
  });
  back.on('data', (data) => front.write(data));
  const end = () => {
    front.destroy();
    back.destroy();
  };
  front.on('error', end).on('close', end);
  back.on('error', end).on('close', end);
});

api.ports.h1 = await listen(h1);
api.ports.pinglessBackend = await listen(pinglessBackend);
api.ports.pingless = await listen(pingless);
api.ports.retiring = await listen(retiring);
api.ports.h2 = await listen(h2);
api.ports.foreign = await listen(foreign);
api.ports.untrusted = await listen(bad);
api.ports.silent = await listen(silent);
api.ports.raw = await listen(raw);
// A port nothing listens on: TCP port 1 on loopback. A port freed after listening would do for a
// moment only, since the next server of any test running alongside may be given it.
api.ports.refused = 1;

process.stdout.write(JSON.stringify(api.ports) + '\n');
process.stdin.resume();
process.stdin.on('end', () => process.exit(0));
