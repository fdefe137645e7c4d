// A loopback update service for the updater's tests: HTTPS with the test CA, answering each
// path from a routes file the test writes. Prints {"port": N} first, then one line per request
// it receives ({"path", "accept", "userAgent"}), and serves until standard input ends.
//
// A route: {"status": N, "json": value | "body": text | "file": path, "chunked": true (no
// Content-Length), "cut": N (announce the whole length, send N bytes, drop the connection),
// "location": path or URL, "hold": true (never answer), "bodyBytes": N (a JSON route's "notes"
// padded with "x" so that the whole body is N bytes)}. "{{origin}}" in a JSON route or a
// location is this server's origin.
import fs from 'node:fs';
import https from 'node:https';
import path from 'node:path';

const [certs, routesFile] = process.argv.slice(2);
if (!certs || !routesFile) {
  console.error('usage: update-server.mjs CERT_DIR ROUTES_JSON');
  process.exit(2);
}
const read = (name) => fs.readFileSync(path.join(certs, name));
const routes = JSON.parse(fs.readFileSync(routesFile, 'utf8'));
let origin = '';

const withOrigin = (text) => text.replaceAll('{{origin}}', origin);

function answer(req, res) {
  const url = new URL(req.url, origin);
  process.stdout.write(
    JSON.stringify({
      path: req.url,
      accept: req.headers.accept ?? null,
      userAgent: req.headers['user-agent'] ?? null,
    }) + '\n',
  );
  const route = routes[url.pathname];
  if (!route) {
    res.writeHead(404).end();
    return;
  }
  if (route.hold) return;
  const headers = {};
  if (route.location) headers.location = withOrigin(route.location);
  let body = Buffer.alloc(0);
  if (route.json !== undefined) {
    let text = withOrigin(JSON.stringify(route.json));
    if (route.bodyBytes !== undefined) {
      const bare = withOrigin(JSON.stringify({ ...route.json, notes: '' }));
      const notes = 'x'.repeat(route.bodyBytes - bare.length);
      text = withOrigin(JSON.stringify({ ...route.json, notes }));
    }
    body = Buffer.from(text);
    headers['content-type'] = 'application/json';
  } else if (route.body !== undefined) {
    body = Buffer.from(route.body);
  } else if (route.file) {
    body = fs.readFileSync(route.file);
    headers['content-type'] = 'application/octet-stream';
  }
  if (route.status === 204 || route.status === 304) {
    res.writeHead(route.status, headers).end();
    return;
  }
  if (route.cut !== undefined) {
    headers['content-length'] = body.length;
    res.writeHead(route.status, headers);
    res.write(body.subarray(0, route.cut), () => setTimeout(() => req.socket.destroy(), 50));
    return;
  }
  if (route.chunked) {
    res.writeHead(route.status, headers);
    // Several writes, so that the client sees several chunks of unknown total.
    const piece = 16 * 1024;
    for (let at = 0; at < body.length; at += piece) res.write(body.subarray(at, at + piece));
    res.end();
    return;
  }
  headers['content-length'] = body.length;
  res.writeHead(route.status, headers).end(body);
}

const server = https.createServer({ key: read('server.key'), cert: read('server.pem') }, answer);
server.listen(0, '127.0.0.1', () => {
  const { port } = server.address();
  origin = `https://127.0.0.1:${port}`;
  process.stdout.write(JSON.stringify({ port }) + '\n');
});
process.stdin.resume();
process.stdin.on('end', () => process.exit(0));
