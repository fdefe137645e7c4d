// The page side of the desktop bridge for tests under Node: invoke and Channel speak to a
// parvel-headless child process in its JSON lines, with the web view runtime's contract (JSON
// answers resolve, raw answers resolve to an ArrayBuffer, failures reject with the error text).
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';

export class HeadlessBridge {
  #process;
  #calls = new Map();
  #channels = new Map();
  #nextCall = 1;
  #nextChannel = 1;
  // Every call made, oldest first: {cmd, args}.
  calls = [];

  constructor(binary, args) {
    this.#process = spawn(binary, args, { stdio: ['pipe', 'pipe', 'inherit'] });
    this.pid = this.#process.pid;
    createInterface({ input: this.#process.stdout }).on('line', (text) => this.#line(JSON.parse(text)));
    this.exited = new Promise((resolve) => this.#process.on('exit', resolve));

    const bridge = this;
    this.Channel = class {
      onmessage = () => {};
      constructor(onmessage) {
        this.id = bridge.#nextChannel++;
        if (onmessage) this.onmessage = onmessage;
        bridge.#channels.set(this.id, (message) => this.onmessage(message));
      }
      toJSON() { return this.id; }
      close() { bridge.#channels.delete(this.id); }
    };
    this.invoke = (cmd, args = {}, options = {}) => {
      const id = this.#nextCall++;
      this.calls.push({ cmd, args });
      const line = { id, cmd };
      if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) {
        line.raw = Buffer.from(args.buffer ?? args, args.byteOffset ?? 0, args.byteLength).toString('base64');
        line.headers = options.headers ?? {};
      } else {
        line.args = JSON.parse(JSON.stringify(args));
      }
      const answer = new Promise((resolve, reject) => this.#calls.set(id, { resolve, reject }));
      this.send(line);
      return answer;
    };
  }

  send(line) {
    this.#process.stdin.write(JSON.stringify(line) + '\n');
  }

  // Ends the host's input; resolves once it has ended.
  close() {
    this.#process.stdin.end();
    return this.exited;
  }

  #line(line) {
    if ('id' in line && this.#calls.has(line.id)) {
      const call = this.#calls.get(line.id);
      this.#calls.delete(line.id);
      if ('err' in line) call.reject(line.err);
      else if ('raw' in line) call.resolve(toArrayBuffer(line.raw));
      else call.resolve(line.ok);
    } else if ('channel' in line) {
      this.#channels.get(line.channel)?.('raw' in line ? toArrayBuffer(line.raw) : line.json);
    }
  }
}

function toArrayBuffer(base64) {
  const bytes = Buffer.from(base64, 'base64');
  return bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength);
}
