// The Node servers of tests/peers and their certificates, for tests under Node.
import { execFileSync, spawn } from 'node:child_process';
import { once } from 'node:events';
import { fileURLToPath } from 'node:url';
import { createInterface } from 'node:readline';

const peers = (name) => fileURLToPath(new URL(`../peers/${name}`, import.meta.url));

// A throw-away test CA (ca.pem), a server certificate it signs for localhost and 127.0.0.1
// (server.pem, server.key) and a self-signed one nobody trusts, in `dir`.
export function makeCertificates(dir) {
  execFileSync('bash', [peers('make-certs.sh'), dir], { stdio: 'ignore' });
}

// Starts tests/peers/<script>; resolves with the ports it writes as its first line and a stop
// that ends its input, which ends it.
export async function startPeer(script, args) {
  const child = spawn(process.execPath, [peers(script), ...args], { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = createInterface({ input: child.stdout });
  const exited = once(child, 'exit').then(([code]) => {
    throw new Error(`${script} ended with ${code} before it listened`);
  });
  const [first] = await Promise.race([once(lines, 'line'), exited]);
  exited.catch(() => {});
  return {
    ports: JSON.parse(first),
    stop: () => {
      const ended = once(child, 'exit');
      child.stdin.end();
      return ended;
    },
  };
}
