// A small local service for the reference web client: conversations, messages, attachments and
// a push channel, over HTTPS and WSS on loopback, with a development CA made on first use.
// The API is described in README.md beside this file.
//   node server.mjs [--port N] [--data DIR] [--chatter SECONDS] [--until-input-ends]
// Prints one JSON line when it listens: {"port", "origin", "ca"}. Ends on SIGINT or SIGTERM, or
// with --until-input-ends when its standard input ends (tests).
import { execFileSync } from 'node:child_process';
import { randomBytes, randomUUID } from 'node:crypto';
import { existsSync, mkdirSync, readFileSync } from 'node:fs';
import { createServer } from 'node:https';
import { homedir } from 'node:os';
import { join } from 'node:path';
import { WebSocketServer } from 'ws';

const options = {
  port: 8443,
  data: join(process.env.XDG_CACHE_HOME ?? join(homedir(), '.cache'), 'parvel-demo'),
  chatter: 0,
  untilInputEnds: false,
};
for (let i = 2; i < process.argv.length; i++) {
  const [name, value] = [process.argv[i], process.argv[i + 1]];
  if (name === '--until-input-ends') {
    options.untilInputEnds = true;
    continue;
  }
  if (name === '--port' && value) options.port = Number(value);
  else if (name === '--data' && value) options.data = value;
  else if (name === '--chatter' && value) options.chatter = Number(value);
  else {
    process.stderr.write('usage: node server.mjs [--port N] [--data DIR] [--chatter SECONDS] [--until-input-ends]\n');
    process.exit(2);
  }
  i++;
}

// The development CA and the server's certificate for 127.0.0.1 and localhost, made once and
// kept in the data folder; the window trusts the CA through --ca-file.
function certificates(dir) {
  mkdirSync(dir, { recursive: true, mode: 0o700 });
  const file = (name) => join(dir, name);
  if (!existsSync(file('server.pem'))) {
    const openssl = (...args) => execFileSync('openssl', args, { cwd: dir, stdio: ['ignore', 'ignore', 'pipe'] });
    openssl('req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', 'ca.key', '-out', 'ca.pem', '-days', '365',
      '-subj', '/CN=Parvel demo CA', '-addext', 'basicConstraints=critical,CA:TRUE',
      '-addext', 'keyUsage=critical,keyCertSign,cRLSign');
    openssl('req', '-newkey', 'rsa:2048', '-nodes', '-keyout', 'server.key', '-out', 'server.csr', '-subj', '/CN=localhost');
    execFileSync('sh', ['-c', 'printf "subjectAltName=IP:127.0.0.1,DNS:localhost\\nextendedKeyUsage=serverAuth\\n" > server.ext'], { cwd: dir });
    openssl('x509', '-req', '-in', 'server.csr', '-CA', 'ca.pem', '-CAkey', 'ca.key', '-CAcreateserial',
      '-out', 'server.pem', '-days', '365', '-extfile', 'server.ext');
  }
  return { ca: file('ca.pem'), cert: readFileSync(file('server.pem')), key: readFileSync(file('server.key')) };
}

// The service's data, in memory: a few conversations with their messages, and one attachment.
const people = ['Anna', 'Boris', 'Vera'];
const attachment = {
  id: 'a1',
  name: 'contract draft.txt',
  bytes: Buffer.from(Array.from({ length: 3000 }, (_, i) => `${String(i + 1).padStart(5, '0')} clause of the draft\n`).join('')),
};
const conversations = [
  { id: '1', title: 'Anna', unread: 0, messages: [] },
  { id: '2', title: 'Sales team', unread: 0, messages: [] },
  { id: '3', title: 'Boris', unread: 0, messages: [] },
];
let clock = Date.parse('2027-01-04T09:00:00Z');
function addMessage(conversation, author, text, extra = {}) {
  clock += 60000;
  const message = { id: randomUUID(), author, text, at: new Date(clock).toISOString(), attachment: null, ...extra };
  conversation.messages.push(message);
  return message;
}
addMessage(conversations[0], 'Anna', 'Hi! The contract is ready, see https://example.com/contract');
addMessage(conversations[0], 'Anna', 'Here is the draft.', {
  attachment: { id: attachment.id, name: attachment.name, size: attachment.bytes.length },
});
addMessage(conversations[1], 'Vera', 'Standup moved to 11:00.');
addMessage(conversations[2], 'Boris', 'Call me at tel:+70000000000 when you can.');

const sessions = new Map(); // token → name
const sockets = new Set();

function summary(c) {
  const last = c.messages.at(-1);
  return { id: c.id, title: c.title, unread: c.unread, last: last ? { author: last.author, text: last.text, at: last.at } : null };
}

// A message from someone else, pushed to every connected client.
function incoming(conversation, author, text) {
  const message = addMessage(conversation, author, text);
  conversation.unread += 1;
  push({ type: 'message', conversation: conversation.id, message, unread: conversation.unread });
  return message;
}

function push(event) {
  const text = JSON.stringify(event);
  for (const socket of sockets) socket.send(text);
}

async function body(req) {
  const chunks = [];
  for await (const chunk of req) chunks.push(chunk);
  const text = Buffer.concat(chunks).toString('utf8');
  return text ? JSON.parse(text) : {};
}

async function serve(req, res) {
  const url = new URL(req.url, 'https://localhost');
  const send = (status, value, headers = {}) => {
    res.writeHead(status, { 'content-type': 'application/json', ...headers });
    res.end(value === undefined ? undefined : JSON.stringify(value));
  };
  const parts = url.pathname.split('/').filter(Boolean);
  if (parts[0] !== 'v1') return send(404, { error: 'no such path' });
  if (req.method === 'POST' && parts[1] === 'session') {
    const { name } = await body(req);
    if (typeof name !== 'string' || !name.trim()) return send(400, { error: 'a name is needed' });
    const token = randomBytes(24).toString('base64url');
    sessions.set(token, name.trim());
    return send(200, { token, name: name.trim() });
  }
  const token = /^Bearer (.+)$/.exec(req.headers.authorization ?? '')?.[1];
  const user = sessions.get(token);
  if (!user) return send(401, { error: 'sign in first' });
  const conversation = conversations.find((c) => c.id === parts[2]);
  switch (`${req.method} ${parts[1]}/${parts.length}`) {
    case 'GET conversations/2':
      return send(200, conversations.map(summary));
    case 'GET conversations/4':
      if (!conversation || parts[3] !== 'messages') break;
      return send(200, conversation.messages);
    case 'POST conversations/4': {
      if (!conversation) break;
      if (parts[3] === 'read') {
        conversation.unread = 0;
        return send(204);
      }
      if (parts[3] !== 'messages') break;
      const { text } = await body(req);
      if (typeof text !== 'string' || !text.trim()) return send(400, { error: 'a text is needed' });
      const message = addMessage(conversation, user, text.trim());
      push({ type: 'message', conversation: conversation.id, message, unread: conversation.unread });
      return send(201, message);
    }
    case 'GET attachments/3':
      if (parts[2] !== attachment.id) break;
      res.writeHead(200, { 'content-type': 'text/plain; charset=utf-8', 'content-length': attachment.bytes.length });
      return res.end(attachment.bytes);
    case 'POST dev/3':
      // Someone else writes: the development service's way to show a message arriving.
      if (parts[2] === 'incoming') {
        const { conversation: id, author, text } = await body(req);
        const target = conversations.find((c) => c.id === id);
        if (!target) break;
        return send(201, incoming(target, author ?? target.title, text ?? 'Hello!'));
      }
      break;
  }
  return send(404, { error: 'no such path' });
}

const { ca, cert, key } = certificates(options.data);
const server = createServer({ cert, key }, (req, res) => {
  serve(req, res).catch((error) => {
    if (!res.headersSent) res.writeHead(400, { 'content-type': 'application/json' });
    res.end(JSON.stringify({ error: String(error.message ?? error) }));
  });
});
// The push channel: the client says hello with its token, then hears every message.
const pushes = new WebSocketServer({ server, path: '/v1/push' });
pushes.on('connection', (socket) => {
  socket.once('message', (data) => {
    let hello;
    try {
      hello = JSON.parse(data.toString());
    } catch {
      hello = {};
    }
    if (!sessions.has(hello.token)) return socket.close(4001, 'sign in first');
    sockets.add(socket);
    socket.send(JSON.stringify({ type: 'ready' }));
    socket.on('close', () => sockets.delete(socket));
  });
});

server.listen(options.port, '127.0.0.1', () => {
  const port = server.address().port;
  process.stdout.write(JSON.stringify({ port, origin: `https://127.0.0.1:${port}`, ca }) + '\n');
});
if (options.chatter > 0) {
  let turn = 0;
  setInterval(() => {
    const conversation = conversations[turn % conversations.length];
    incoming(conversation, people[turn % people.length], `Message number ${++turn}, sent on its own.`);
  }, options.chatter * 1000).unref();
}
const stop = () => {
  for (const socket of sockets) socket.terminate();
  server.close();
  process.exit(0);
};
process.on('SIGINT', stop);
process.on('SIGTERM', stop);
if (options.untilInputEnds) {
  process.stdin.on('end', stop);
  process.stdin.resume();
}
