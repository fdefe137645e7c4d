// The whole-path figures, run inside a page: `client` is either the web client's own classes
// (parvel.fetch, parvel.WebSocket, an invoke of desktop_state) or the engine's own fetch and
// WebSocket with a bare scheme round trip. Classic script: the direct view loads it with a script
// tag, the application's run gets its text through WebDriver.
// eslint-disable-next-line no-unused-vars
async function wholePathFigures(client, params) {
  const { fetch, WebSocket, roundTrip } = client;
  const url = (server, path) => `https://127.0.0.1:${params[server]}${path}`;
  const wss = (path) => `wss://localhost:${params.ws}${path}`;
  const MB = 1 << 20;

  // The page's clock may be coarse; below 20 µs steps each operation is timed alone, otherwise
  // over groups of ten, and the statistics are of the per-operation means.
  let step = Infinity;
  for (let i = 0, last = performance.now(); i < 10000 && step === Infinity; i++) {
    const now = performance.now();
    if (now > last) step = Math.min(step, now - last);
    last = now;
  }
  const group = step < 0.02 ? 1 : 10;
  // The mean over all operations is exact to a fraction of the clock's step, where a median of
  // group means moves in steps of step / group.
  const stats = (times) => {
    const sorted = [...times].sort((a, b) => a - b);
    const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * q))];
    const mean = sorted.reduce((a, b) => a + b, 0) / sorted.length;
    return { median: at(0.5), p99: at(0.99), mean, n: sorted.length };
  };
  async function sequential(count, operation) {
    for (let i = 0; i < 20; i++) await operation();
    const times = [];
    for (let done = 0; done < count; done += group) {
      const start = performance.now();
      for (let i = 0; i < group; i++) await operation();
      times.push((performance.now() - start) / group);
    }
    return stats(times);
  }
  async function timed(operation) {
    const start = performance.now();
    await operation();
    return performance.now() - start;
  }

  const smallGet = (server) => async () => {
    const response = await fetch(url(server, "/bytes/100"));
    const body = await response.arrayBuffer();
    if (body.byteLength !== 100) throw new Error(`small GET: ${body.byteLength} bytes`);
  };
  async function download(server, size) {
    const response = await fetch(url(server, `/bytes/${size}`));
    const reader = response.body.getReader();
    let length = 0;
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      length += value.length;
    }
    if (length !== size) throw new Error(`download: ${length} bytes of ${size}`);
  }
  // Byte i is i % 251, as the server checks: 251 bytes, then doubled in place. Made on first use:
  // a run of other figures only does not hold it.
  let uploadBody;
  function makeUploadBody() {
    const body = new Uint8Array(params.bulkMB * MB);
    for (let i = 0; i < 251; i++) body[i] = i;
    for (let n = 251; n < body.length; n *= 2) body.copyWithin(n, 0, Math.min(n, body.length - n));
    return body;
  }
  async function upload(server) {
    uploadBody ??= makeUploadBody();
    // No content type: a simple CORS request for the engine's own fetch, no preflight.
    const response = await fetch(url(server, "/upload"), { method: "POST", body: uploadBody });
    const answer = await response.json();
    if (answer.length !== uploadBody.length || answer.mismatches !== 0) {
      throw new Error(`upload: ${JSON.stringify(answer)}`);
    }
  }

  function openSocket() {
    return new Promise((resolve, reject) => {
      const socket = new WebSocket(wss("/echo"));
      socket.onopen = () => resolve(socket);
      socket.onerror = () => reject(new Error("the echo socket did not open"));
    });
  }
  const text = "x".repeat(100);
  async function echo(count) {
    const socket = await openSocket();
    let answered;
    socket.onmessage = () => answered();
    const once = () =>
      new Promise((resolve) => {
        answered = resolve;
        socket.send(text);
      });
    const figures = await sequential(count, once);
    socket.close();
    return figures;
  }
  async function pipelined(count) {
    const socket = await openSocket();
    let seen = 0;
    const all = new Promise((resolve) => {
      socket.onmessage = () => {
        if (++seen === count) resolve();
      };
    });
    const ms = await timed(async () => {
      for (let i = 0; i < count; i++) socket.send(text);
      await all;
    });
    socket.close();
    return ms;
  }

  // A figure that fails is reported as its error; the others still run. `params.only`, a
  // comma-separated list of name prefixes ("echo,invoke"), runs those figures alone.
  const out = { clockStepMs: step, group, errors: {} };
  const only = params.only ? String(params.only).split(",").filter(Boolean) : [];
  const figure = async (name, measure) => {
    if (only.length > 0 && !only.some((prefix) => name.startsWith(prefix))) return;
    try {
      out[name] = await measure();
    } catch (error) {
      out[name] = null;
      out.errors[name] = String(error?.message ?? error);
    }
  };
  for (const server of ["h1", "h2"]) {
    await figure(`sequential_${server}`, () => sequential(params.sequential, smallGet(server)));
    await figure(`parallel_${server}`, async () => {
      // The TLS connections the server accepted during the bursts, beside the timings.
      const accepted = async () => (await (await fetch(url(server, "/connections"))).json())[server];
      const parallel = [];
      const opened = [];
      for (let round = 0; round < params.parallelRounds + 2; round++) {
        const before = await accepted();
        const ms = await timed(() => Promise.all(Array.from({ length: 50 }, smallGet(server))));
        opened.push((await accepted()) - before);
        if (round >= 2) parallel.push(ms);
      }
      return { ...stats(parallel), connections: opened.reduce((a, b) => a + b, 0), opened };
    });
    await figure(`download_${server}`, async () => {
      await download(server, MB);
      return timed(() => download(server, params.bulkMB * MB));
    });
    await figure(`upload_${server}`, async () => {
      await upload(server);
      return timed(() => upload(server));
    });
  }
  await figure("echo", () => echo(params.echo));
  await figure("pipelined", () => pipelined(params.pipelined));
  await figure("invoke", () => sequential(params.sequential, roundTrip));
  return out;
}
