// nginx on loopback for the network bridge's tests: TLS with the test CA's certificate, one
// HTTP/1.1 and one HTTP/2 server, each retiring a connection after `keepalive_requests`
// requests, and every request passed on to the Node server at UPSTREAM_PORT (which answers
// /echo with what it received). Its prefix, configuration and logs live in a temporary folder.
// Prints one JSON line with the ports, then serves until standard input ends.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';

const [certs, upstream, keepaliveRequests = '3'] = process.argv.slice(2);
if (!certs || !upstream) {
  console.error('usage: nginx.mjs CERT_DIR UPSTREAM_PORT [KEEPALIVE_REQUESTS]');
  process.exit(2);
}

// A port free now. nginx cannot be told to take any and say which, so one is chosen for it;
// another program may take it meanwhile, which the start below notices and retries.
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

const prefix = fs.mkdtempSync(path.join(os.tmpdir(), 'parvel-nginx-'));
let child = null;

function config(h1, h2) {
  const server = (listen) => `
  server {
    listen 127.0.0.1:${listen};
    ssl_certificate ${path.resolve(certs, 'server.pem')};
    ssl_certificate_key ${path.resolve(certs, 'server.key')};
    location / {
      proxy_pass https://127.0.0.1:${upstream};
      proxy_http_version 1.1;
      proxy_set_header Connection "";
      proxy_ssl_verify off;
      proxy_request_buffering on;
    }
  }`;
  return `daemon off;
master_process off;
worker_processes 1;
pid ${prefix}/nginx.pid;
error_log ${prefix}/error.log warn;
events { worker_connections 512; }
http {
  access_log off;
  client_body_temp_path ${prefix}/body;
  proxy_temp_path ${prefix}/proxy;
  fastcgi_temp_path ${prefix}/fastcgi;
  uwsgi_temp_path ${prefix}/uwsgi;
  scgi_temp_path ${prefix}/scgi;
  client_max_body_size 64m;
  keepalive_requests ${Number(keepaliveRequests)};
  ssl_protocols TLSv1.2 TLSv1.3;
  ${server(`${h1} ssl`)}
  ${server(`${h2} ssl http2`)}
}
`;
}

async function start() {
  for (let attempt = 0; attempt < 5; attempt++) {
    const ports = { h1: await freePort(), h2: await freePort() };
    fs.writeFileSync(path.join(prefix, 'nginx.conf'), config(ports.h1, ports.h2));
    child = spawn('nginx', ['-p', prefix, '-c', path.join(prefix, 'nginx.conf'), '-e',
      path.join(prefix, 'error.log')], { stdio: ['ignore', 'ignore', 'inherit'] });
    let exited = false;
    child.on('exit', () => (exited = true));
    for (let i = 0; i < 100 && !exited; i++) {
      if ((await accepts(ports.h1)) && (await accepts(ports.h2))) return ports;
      await new Promise((r) => setTimeout(r, 50));
    }
    if (!exited) child.kill('SIGKILL');
  }
  throw new Error(`nginx did not start: ${fs.readFileSync(path.join(prefix, 'error.log'), 'utf8')}`);
}

function stop() {
  if (child && child.exitCode === null) child.kill('SIGTERM');
  fs.rmSync(prefix, { recursive: true, force: true });
}

const ports = await start();
process.stdout.write(JSON.stringify(ports) + '\n');
process.stdin.resume();
process.stdin.on('end', () => {
  stop();
  process.exit(0);
});
process.on('SIGTERM', () => {
  stop();
  process.exit(0);
});
