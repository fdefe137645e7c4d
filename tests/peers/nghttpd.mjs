// nghttpd (Debian's nghttp2-server) on loopback for the network bridge's tests, with the test
// CA's certificate and a folder of its own to serve (index.html). It reads a request's whole
// body before it answers, so a slow upload keeps a request open as long as it lasts. Prints one
// JSON line with its port ({"h2": PORT}), then {"ping": N} for each PING frame it receives
// from a client (not counting acknowledgements), until standard input ends.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';

const certs = process.argv[2];
if (!certs) {
  console.error('usage: nghttpd.mjs CERT_DIR');
  process.exit(2);
}

function freePort() {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.on('error', reject);
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

function accepts(port) {
  return new Promise((resolve) => {
    const socket = net.connect(port, '127.0.0.1');
    socket.on('connect', () => {
      socket.destroy();
      resolve(true);
    });
    socket.on('error', () => resolve(false));
  });
}

const root = fs.mkdtempSync(path.join(os.tmpdir(), 'parvel-nghttpd-'));
fs.writeFileSync(path.join(root, 'index.html'), 'served by nghttpd\n');
let child = null;
let pings = 0;

async function start() {
  for (let attempt = 0; attempt < 5; attempt++) {
    const port = await freePort();
    // Line-buffered, so that each frame it reports reaches us as it happens.
    child = spawn('stdbuf', ['-oL', 'nghttpd', '-v', '--address=127.0.0.1', '-d', root,
      String(port), path.resolve(certs, 'server.key'), path.resolve(certs, 'server.pem')],
      { stdio: ['ignore', 'pipe', 'inherit'] });
    readline.createInterface({ input: child.stdout }).on('line', (line) => {
      if (/recv PING frame <length=8, flags=0x00/.test(line)) {
        process.stdout.write(JSON.stringify({ ping: ++pings }) + '\n');
      }
    });
    let exited = false;
    child.on('exit', () => (exited = true));
    for (let i = 0; i < 100 && !exited; i++) {
      if (await accepts(port)) return port;
      await new Promise((r) => setTimeout(r, 50));
    }
    if (!exited) child.kill('SIGKILL');
  }
  throw new Error('nghttpd did not start');
}

function stop() {
  if (child && child.exitCode === null) child.kill('SIGTERM');
  fs.rmSync(root, { recursive: true, force: true });
}

const port = await start();
process.stdout.write(JSON.stringify({ h2: port }) + '\n');
process.stdin.resume();
process.stdin.on('end', () => {
  stop();
  process.exit(0);
});
