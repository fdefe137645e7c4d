// `invoke` over a parvel-headless child process speaking JSON lines: the same contract as the
// web view's runtime (JSON answers resolve, raw answers resolve to an ArrayBuffer, failures
// reject with the error text).
import { spawn } from 'node:child_process';
import readline from 'node:readline';

export function startHeadless(binary, args) {
  const child = spawn(binary, args, { stdio: ['pipe', 'pipe', 'inherit'] });
  const waiting = new Map();
  let next = 1;
  readline.createInterface({ input: child.stdout }).on('line', (line) => {
    const message = JSON.parse(line);
    const call = waiting.get(message.id);
    if (!call) return;
    waiting.delete(message.id);
    if ('err' in message) call.reject(message.err);
    else if ('raw' in message) {
      const bytes = Buffer.from(message.raw, 'base64');
      call.resolve(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.length));
    } else call.resolve(message.ok);
  });
  const calls = [];
  function invoke(cmd, args = {}, options = {}) {
    const id = next++;
    calls.push({ cmd, args });
    const line = { id, cmd };
    if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) {
      const view = ArrayBuffer.isView(args)
        ? Buffer.from(args.buffer, args.byteOffset, args.byteLength)
        : Buffer.from(args);
      line.raw = view.toString('base64');
      line.headers = options.headers ?? {};
    } else {
      line.args = args;
    }
    return new Promise((resolve, reject) => {
      waiting.set(id, { resolve, reject });
      child.stdin.write(JSON.stringify(line) + '\n');
    });
  }
  return {
    invoke,
    calls,
    pid: child.pid,
    send: (line) => child.stdin.write(JSON.stringify(line) + '\n'),
    stop: () =>
      new Promise((resolve) => {
        child.on('exit', resolve);
        child.stdin.end();
      }),
  };
}

// Peak resident memory of a process in bytes.
export async function peakRss(pid) {
  const { readFile } = await import('node:fs/promises');
  const status = await readFile(`/proc/${pid}/status`, 'utf8');
  return Number(/VmHWM:\s+(\d+) kB/.exec(status)[1]) * 1024;
}
