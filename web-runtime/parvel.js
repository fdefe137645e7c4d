// The page's side of the desktop bridge, the whole of it in one script: commands, events and
// channels, the fetch replacement, the WebSocket class and saving. The shell injects it into every
// page of the web client before the page's own scripts run; it then answers as the global
// `parvel`. A second copy (a client's bundled one, parvel.mjs imported as a module) finds the
// first and leaves it be, so the native hook is defined once. Under Node it runs as well: a
// client's tests build the same API over an invoke of their own with `parvel.create`.
(function () {
  "use strict";
  if (globalThis.parvel) return;

  // The transport lives on the app's own origin. A page of another origin (a dev server the
  // shell loads the client from in development) calls the app's scheme by its absolute URL.
  const APP_ORIGINS = ["app://localhost", "https://app.localhost"];
  const pageOrigin = globalThis.location?.origin;
  const IPC_BASE = pageOrigin === undefined || APP_ORIGINS.includes(pageOrigin) ? "" : "app://localhost";
  const INVOKE_PATH = IPC_BASE + "/ipc/";
  const BATCH_PATH = IPC_BASE + "/ipc-batch";
  const MESSAGE_PATH = IPC_BASE + "/ipc-message/";
  // The native side answers only requests that carry this header. A page can add it only to a CORS
  // request, which names its origin when that is not the app's own; a no-cors fetch, a form, an
  // image or a frame of any origin cannot carry it.
  const BRIDGE_HEADER = "x-parvel-bridge";
  const JSON_HEADERS = Object.freeze({ "content-type": "application/json", [BRIDGE_HEADER]: "1" });
  const MESSAGE_HEADERS = Object.freeze({ [BRIDGE_HEADER]: "1" });

  // The engine's script-message channels, where the shell opened them and gave this document
  // their key (WebKitGTK): a JSON call there costs one trip from the web process instead of a
  // fetch's two each way, and calls that need no answer go without waiting for one. Taken at the
  // document's start, before the page's scripts run.
  const MESSAGE_KEY = typeof __parvelMessageKey === "string" ? __parvelMessageKey : null;
  const callChannel = MESSAGE_KEY ? globalThis.webkit?.messageHandlers?.parvelCall : undefined;
  const postChannel = MESSAGE_KEY ? globalThis.webkit?.messageHandlers?.parvelPost : undefined;
  // The message channel carries text; a command that answers raw bytes keeps the fetch.
  const RAW_ANSWERS = new Set(["http_read"]);

  const channels = new Map();
  // Ids start at a random point so that a message meant for a page that has since reloaded
  // cannot land on a channel of the new page.
  let nextChannelId = 1 + (crypto.getRandomValues(new Uint32Array(1))[0] % 0x7fffffff);

  function isBytes(value) {
    return value instanceof ArrayBuffer || ArrayBuffer.isView(value);
  }

  /**
   * Calls a native command.
   *   invoke(cmd, args)                       JSON arguments (an object)
   *   invoke(cmd, bytes, { headers })         a raw body (Uint8Array or ArrayBuffer) with headers
   * Resolves with the JSON answer, or an ArrayBuffer when the command answers raw bytes; rejects
   * with the command's error string.
   */
  async function invoke(cmd, args = {}, options = {}) {
    const raw = isBytes(args);
    if (callChannel && !raw && !options.headers && !RAW_ANSWERS.has(cmd)) return invokeByMessage(cmd, args);
    // A plain object is the cheap form for the common call with no headers of its own. POST
    // answers are never served from a cache, so no cache mode is needed.
    let headers = JSON_HEADERS;
    if (raw || options.headers) {
      headers = new Headers(options.headers ?? {});
      headers.set("content-type", raw ? "application/octet-stream" : "application/json");
      headers.set(BRIDGE_HEADER, "1");
    }
    let response;
    try {
      response = await fetch(INVOKE_PATH + encodeURIComponent(cmd), {
        method: "POST",
        headers,
        body: raw ? args : JSON.stringify(args),
      });
    } catch (error) {
      throw `the desktop bridge is not reachable: ${error.message ?? error}`;
    }
    switch (response.headers.get("x-parvel-reply")) {
      case "json":
        return response.json();
      case "bytes":
        return response.arrayBuffer();
      case "error":
        throw await response.json();
      default:
        throw `the desktop bridge answered with status ${response.status}`;
    }
  }

  function fromBase64(text) {
    if (Uint8Array.fromBase64) return Uint8Array.fromBase64(text).buffer;
    const chars = atob(text);
    const out = new Uint8Array(chars.length);
    for (let i = 0; i < chars.length; i++) out[i] = chars.charCodeAt(i);
    return out.buffer;
  }

  async function invokeByMessage(cmd, args) {
    let text;
    try {
      text = await callChannel.postMessage(JSON.stringify({ key: MESSAGE_KEY, call: [cmd, args] }));
    } catch (error) {
      throw `the desktop bridge is not reachable: ${error?.message ?? error}`;
    }
    const answer = JSON.parse(text);
    if ("ok" in answer) return answer.ok;
    if ("bytes" in answer) return fromBase64(answer.bytes);
    throw answer.err;
  }

  // Sends calls that need no answer, run natively in the order given, at once; where the engine
  // has no message channel there is no such sending (undefined).
  const postCalls = postChannel
    ? (calls) => postChannel.postMessage(JSON.stringify({ key: MESSAGE_KEY, calls }))
    : undefined;

  /**
   * Calls several commands in one request: [[cmd, args], ...] with JSON arguments, run natively
   * one after another in the order given; [cmd, args, "after"] starts once the call before it has
   * answered; [cmd, args, "ready"] too, but it takes only an answer that is there at once, and
   * answers { later: true } without running where it would have to wait. Resolves with one { ok }
   * or { err } (or { later }) per call, in order; raw bytes are an ArrayBuffer.
   */
  async function invokeBatch(calls) {
    let response;
    try {
      response = await fetch(BATCH_PATH, { method: "POST", headers: JSON_HEADERS, body: JSON.stringify(calls) });
    } catch (error) {
      throw `the desktop bridge is not reachable: ${error.message ?? error}`;
    }
    switch (response.headers.get("x-parvel-reply")) {
      case "json":
        return (await response.json()).map((answer) => ("raw" in answer ? { ok: fromBase64(answer.raw) } : answer));
      case "error":
        throw await response.json();
      default:
        throw `the desktop bridge answered with status ${response.status}`;
    }
  }

  // The same over any invoke: one call after another. Such an invoke cannot tell whether an
  // answer is there at once, so a "ready" call is left for later.
  function sequentialBatch(invoke) {
    return async (calls) => {
      const out = [];
      for (const [cmd, args, order] of calls) {
        if (order === "ready") out.push({ later: true });
        else out.push(await invoke(cmd, args).then((ok) => ({ ok }), (err) => ({ err })));
      }
      return out;
    };
  }

  /**
   * A page callback that can be passed as a command argument; the native side sends it messages
   * (a JSON value, or an ArrayBuffer for raw bytes), delivered in the order sent.
   */
  class Channel {
    #id;
    #queue = Promise.resolve();
    onmessage = () => {};

    constructor(onmessage) {
      this.#id = nextChannelId++;
      if (nextChannelId > 0xffffffff) nextChannelId = 1;
      if (onmessage) this.onmessage = onmessage;
      channels.set(this.#id, this);
    }

    get id() {
      return this.#id;
    }

    // A channel argument travels as its number.
    toJSON() {
      return this.#id;
    }

    // Stops delivery; later messages for this channel are dropped.
    close() {
      channels.delete(this.#id);
    }

    _enqueue(message) {
      this.#queue = this.#queue
        .then(() => message)
        .then((value) => this.onmessage(value))
        .catch((error) => console.error("channel message handler failed", error));
    }
  }

  function deliver(id, json, rawMessage) {
    let message = json;
    if (rawMessage !== undefined) {
      // Fetch at once, so the native side lets go of the bytes even if nobody listens.
      message = fetch(MESSAGE_PATH + rawMessage, { cache: "no-store", headers: MESSAGE_HEADERS }).then((response) => {
        if (!response.ok) throw new Error(`raw message ${rawMessage} is gone`);
        return response.arrayBuffer();
      });
      message.catch(() => {});
    }
    channels.get(id)?._enqueue(message);
  }

  /**
   * Subscribes to a native event ("desktop"). The callback receives { event, id, payload }.
   * Resolves with a function that ends the subscription.
   */
  function makeListen(invoke, Channel) {
    return async function listen(event, callback) {
      const channel = new Channel(callback);
      let eventId;
      try {
        eventId = await invoke("plugin:event|listen", { event, handler: channel });
      } catch (error) {
        channel.close();
        throw error;
      }
      return async () => {
        channel.close();
        await invoke("plugin:event|unlisten", { event, eventId });
      };
    };
  }

  // One counter for HTTP requests and WebSockets, starting at a random value, so a live id is
  // never reused.
  let counter = crypto.getRandomValues(new Uint32Array(1))[0];
  function nextRequestId() {
    const id = counter;
    counter = (counter + 1) >>> 0;
    return id;
  }

  // fetch() carried over the bridge: the native side makes the request (http_request), the body
  // goes up in chunks (http_open, http_write) and comes down in chunks (http_read), and
  // http_abort cancels at any point. Answers are standard Response objects whose bodies stream.

  // Upload chunk size; the native side accepts any.
  const UPLOAD_CHUNK = 524288;

  function abortError(signal) {
    return signal.reason ?? new DOMException('The operation was aborted.', 'AbortError');
  }

  function bodyLength(body) {
    if (typeof Blob !== 'undefined' && body instanceof Blob) return body.size;
    if (body instanceof ArrayBuffer || ArrayBuffer.isView(body)) return body.byteLength;
    return undefined;
  }

  // What the request body is: none, text (sent whole) or a stream of chunks.
  function describeBody(init, request) {
    if (request.body === null) return { kind: 'none' };
    const given = init && 'body' in init ? init.body : undefined;
    if (typeof given === 'string') return { kind: 'text', text: given };
    if (given instanceof URLSearchParams) return { kind: 'text', text: given.toString() };
    const length = bodyLength(given);
    return length === undefined ? { kind: 'stream' } : { kind: 'stream', length };
  }

  // Sends the body in UPLOAD_CHUNK pieces until the native side says stop, then the empty chunk.
  async function sendBody(invoke, id, stream) {
    const write = (bytes) => invoke('http_write', bytes, { headers: { 'x-id': String(id) } });
    const reader = stream.getReader();
    let pending = new Uint8Array(UPLOAD_CHUNK);
    let filled = 0;
    try {
      for (;;) {
        const { done, value } = await reader.read();
        if (done) break;
        let bytes = value instanceof Uint8Array ? value : new Uint8Array(value);
        while (bytes.length > 0) {
          const n = Math.min(bytes.length, UPLOAD_CHUNK - filled);
          pending.set(bytes.subarray(0, n), filled);
          filled += n;
          bytes = bytes.subarray(n);
          if (filled === UPLOAD_CHUNK) {
            const more = await write(pending);
            pending = new Uint8Array(UPLOAD_CHUNK);
            filled = 0;
            if (more === false) {
              await reader.cancel();
              return;
            }
          }
        }
      }
      if (filled > 0 && (await write(pending.subarray(0, filled))) === false) return;
      await write(new Uint8Array(0));
    } catch (e) {
      // A failed write ends the exchange; the request reports what happened.
      await invoke('http_abort', { id }).catch(() => {});
      reader.cancel(e).catch(() => {});
    }
  }

  // The answer of an http_read: { ok: bytes } or { err: text }. Whether the exchange is over
  // with it (the end of the body, or an error, either of which took the record away); no answer
  // (the read was left for later) ends nothing.
  function endsExchange(answer) {
    if (answer === undefined) return false;
    return !('ok' in answer) || new Uint8Array(answer.ok).at(-1) === 1;
  }

  // `first`, when given, is the answer of the body's first http_read, which came with the head.
  function responseBody(invoke, id, signal, first) {
    let onAbort;
    // An exchange that is over has nothing left to abort: an abort would only leave a fresh,
    // cancelled record behind.
    const abort = () => {
      if (first && endsExchange(first)) return Promise.resolve();
      return invoke('http_abort', { id });
    };
    return new ReadableStream(
      {
        start(controller) {
          onAbort = () => {
            controller.error(abortError(signal));
            abort().catch(() => {});
          };
          signal?.addEventListener('abort', onAbort, { once: true });
        },
        async pull(controller) {
          let bytes;
          try {
            const held = first;
            first = undefined;
            if (held && !('ok' in held)) throw held.err;
            bytes = new Uint8Array(held ? held.ok : await invoke('http_read', { id }));
          } catch (e) {
            signal?.removeEventListener('abort', onAbort);
            controller.error(signal?.aborted ? abortError(signal) : new TypeError(String(e)));
            return;
          }
          if (signal?.aborted) return; // the stream has already failed
          const last = bytes[bytes.length - 1] === 1;
          if (bytes.length > 1) controller.enqueue(bytes.subarray(0, bytes.length - 1));
          if (last) {
            signal?.removeEventListener('abort', onAbort);
            controller.close();
          }
        },
        cancel() {
          signal?.removeEventListener('abort', onAbort);
          return abort().then(
            () => {},
            () => {},
          );
        },
      },
      { highWaterMark: 0 },
    );
  }

  // The request and the first read of its body travel in one batch, the read taking natively
  // what came with the head: a small answer arrives whole in one round trip, and a head whose
  // body is held back (a stream, a slow download) resolves the fetch without waiting for it, the
  // body then read the ordinary way. Resolves with the head and the read's answer (undefined
  // when it was left for later); rejects with the request's error.
  async function startRequest(invokeBatch, request) {
    const [head, first] = await invokeBatch([
      ['http_request', { request }],
      ['http_read', { id: request.id }, 'ready'],
    ]);
    if (!('ok' in head)) throw head.err;
    return { head: head.ok, first: first && 'later' in first ? undefined : first };
  }

  function createFetch({ invoke, invokeBatch, nextId }) {
    return async function fetch(input, init = undefined) {
      const request = new Request(input, init);
      const signal = request.signal;
      if (signal.aborted) throw abortError(signal);
      const id = nextId();
      const body = describeBody(init, request);
      const headers = [...request.headers];
      const abort = () => invoke('http_abort', { id }).catch(() => {});
      signal.addEventListener('abort', abort, { once: true });
      try {
        if (body.kind === 'stream') await invoke('http_open', { id });
        const started = startRequest(invokeBatch, {
          id,
          url: request.url,
          method: request.method,
          headers,
          body,
        });
        if (body.kind === 'stream') sendBody(invoke, id, request.body);
        let answer;
        let first;
        try {
          ({ head: answer, first } = await started);
        } catch (e) {
          if (signal.aborted) throw abortError(signal);
          throw new TypeError(String(e));
        }
        // A body the first read brought whole, which no signal of the caller's can abort any
        // more, is given as bytes: a stream of one chunk costs the page more than the request.
        const abortable = init?.signal || input instanceof Request;
        const whole = answer.readable && !abortable && first !== undefined && 'ok' in first && endsExchange(first);
        let response;
        try {
          let content = null;
          if (whole) content = new Uint8Array(first.ok).subarray(0, -1);
          else if (answer.readable) content = responseBody(invoke, id, signal, first);
          response = new Response(content, {
            status: answer.status,
            statusText: answer.reason,
            headers: answer.headers,
          });
        } catch (e) {
          // A head a Response cannot carry (a status outside 200-599, say): nobody will read
          // the body, so the exchange ends here instead of holding its connection, unless its
          // first read has ended it already.
          if (answer.readable && !endsExchange(first)) abort();
          throw new TypeError(`invalid response: ${e.message ?? e}`);
        }
        Object.defineProperty(response, 'url', { value: answer.url });
        Object.defineProperty(response, 'redirected', { value: answer.redirected });
        return response;
      } finally {
        signal.removeEventListener('abort', abort);
      }
    };
  }

  // The browser WebSocket interface over the bridge: the native side opens the connection
  // (socket_open), sends text (socket_send), closes (socket_close) and reports everything on an
  // event channel.

  const CONNECTING = 0;
  const OPEN = 1;
  const CLOSING = 2;
  const CLOSED = 3;

  function makeEvent(type, props = {}) {
    const event = new Event(type);
    for (const [key, value] of Object.entries(props)) {
      Object.defineProperty(event, key, { value, enumerable: true });
    }
    return event;
  }

  // A subprotocol goes into a request header, so it must be an HTTP token (RFC 7230 tchar).
  const TOKEN = /^[!#$%&'*+\-.^_`|~0-9A-Za-z]+$/;

  function utf8Length(text) {
    return new TextEncoder().encode(text).length;
  }

  // At most this many of one socket's calls travel in one batch.
  const SOCKET_BATCH = 1024;

  function createWebSocketClass({ invoke, invokeBatch, postCalls, Channel, nextId }) {
    return class DesktopWebSocket extends EventTarget {
      static CONNECTING = CONNECTING;
      static OPEN = OPEN;
      static CLOSING = CLOSING;
      static CLOSED = CLOSED;
      CONNECTING = CONNECTING;
      OPEN = OPEN;
      CLOSING = CLOSING;
      CLOSED = CLOSED;

      #id = nextId();
      #url;
      // Each message event names it: worked out once, not per message.
      #origin;
      #state = CONNECTING;
      #protocol = '';
      #binaryType = 'blob';
      // One socket's calls reach the native side in call order: after the open, in batches of
      // the calls made meanwhile. Nobody waits for a send's answer: where calls can be posted
      // (their order kept by the channel) each batch goes at once, otherwise one batch travels
      // at a time and whatever was called meanwhile goes in the next.
      #opened;
      #pending = [];
      #sending = false;
      #handlers = { open: null, message: null, error: null, close: null };

      constructor(url, protocols = []) {
        super();
        const parsed = new URL(url, globalThis.location?.href);
        if (parsed.protocol === 'http:') parsed.protocol = 'ws:';
        if (parsed.protocol === 'https:') parsed.protocol = 'wss:';
        if (parsed.protocol !== 'ws:' && parsed.protocol !== 'wss:') {
          throw new DOMException(`The URL's scheme must be either 'ws' or 'wss'.`, 'SyntaxError');
        }
        if (parsed.hash) {
          throw new DOMException('The URL contains a fragment identifier.', 'SyntaxError');
        }
        this.#url = parsed.href;
        this.#origin = parsed.origin;
        const offered = typeof protocols === 'string' ? [protocols] : [...protocols].map((p) => `${p}`);
        for (const p of offered) {
          if (!TOKEN.test(p)) {
            throw new DOMException(`The subprotocol '${p}' is invalid.`, 'SyntaxError');
          }
        }
        // Compared case-sensitively: 'chat' and 'Chat' are two subprotocols.
        if (new Set(offered).size !== offered.length) {
          throw new DOMException('The subprotocols contain duplicates.', 'SyntaxError');
        }
        const events = new Channel((message) => this.#receive(message));
        this.#opened = invoke('socket_open', {
          id: this.#id,
          url: this.#url,
          protocols: offered,
          events,
        }).catch(() => {
          // A refused open is a failed connection to the page.
          events.close?.();
          this.#finish(1006, '', true);
        });
      }

      get url() { return this.#url; }
      get readyState() { return this.#state; }
      get protocol() { return this.#protocol; }
      get extensions() { return ''; }
      get bufferedAmount() { return 0; }
      get binaryType() { return this.#binaryType; }
      set binaryType(value) {
        if (value === 'blob' || value === 'arraybuffer') this.#binaryType = value;
      }

      send(data) {
        if (this.#state === CONNECTING) {
          throw new DOMException('Still in CONNECTING state.', 'InvalidStateError');
        }
        if (typeof data !== 'string') {
          throw new TypeError('Only text messages can be sent.');
        }
        if (this.#state !== OPEN) return;
        this.#call('socket_send', { id: this.#id, text: data });
      }

      close(code, reason = '') {
        if (code !== undefined && code !== 1000 && !(code >= 3000 && code <= 4999)) {
          throw new DOMException(`The close code must be 1000 or between 3000 and 4999.`, 'InvalidAccessError');
        }
        if (utf8Length(reason) > 123) {
          throw new DOMException('The close reason must not be longer than 123 bytes.', 'SyntaxError');
        }
        if (this.#state === CLOSING || this.#state === CLOSED) return;
        this.#state = CLOSING;
        // The bridge always sends a code: a close without one is a normal closure.
        this.#call('socket_close', { id: this.#id, code: code ?? 1000, reason });
      }

      #call(cmd, args) {
        this.#pending.push([cmd, args]);
        if (!this.#sending) this.#flush();
      }

      async #flush() {
        this.#sending = true;
        await this.#opened;
        while (this.#pending.length > 0) {
          const calls = this.#pending.splice(0, SOCKET_BATCH);
          if (postCalls) postCalls(calls);
          else await invokeBatch(calls).catch(() => {});
        }
        this.#sending = false;
      }

      #receive(message) {
        if (message instanceof ArrayBuffer) {
          if (this.#state !== OPEN) return;
          const data = this.#binaryType === 'blob' ? new Blob([message]) : message;
          this.#dispatch(makeEvent('message', { data, origin: this.#origin }));
          return;
        }
        switch (message?.t) {
          case 'open':
            this.#state = OPEN;
            this.#protocol = message.protocol;
            this.#dispatch(makeEvent('open'));
            break;
          case 'text':
            if (this.#state === OPEN) {
              this.#dispatch(makeEvent('message', { data: message.data, origin: this.#origin }));
            }
            break;
          case 'error':
            this.#dispatch(makeEvent('error', { message: message.message }));
            break;
          case 'close':
            this.#finish(message.code, message.reason, false);
            break;
        }
      }

      #finish(code, reason, withError) {
        if (this.#state === CLOSED) return;
        this.#state = CLOSED;
        if (withError) this.#dispatch(makeEvent('error'));
        this.#dispatch(makeEvent('close', { code, reason, wasClean: code !== 1006 }));
      }

      #dispatch(event) {
        this.dispatchEvent(event);
        const handler = this.#handlers[event.type];
        if (typeof handler === 'function') handler.call(this, event);
      }

      get onopen() { return this.#handlers.open; }
      set onopen(f) { this.#handlers.open = f; }
      get onmessage() { return this.#handlers.message; }
      set onmessage(f) { this.#handlers.message = f; }
      get onerror() { return this.#handlers.error; }
      set onerror(f) { this.#handlers.error = f; }
      get onclose() { return this.#handlers.close; }
      set onclose(f) { this.#handlers.close = f; }
    };
  }

  // Saving a file through the native save dialog: the dialog, then the data in chunks, then the
  // finish that turns the partial file into the chosen one.
  const SAVE_CHUNK = 1048576;

  /**
   * Saves `bytes` (a Uint8Array) under a name the user picks, proposing `name`.
   * Resolves with false when the user cancels the dialog, true once the file is complete; rejects
   * with the native error text. `onProgress(written, total)` follows each chunk.
   */
  function makeSaveFile(invoke) {
    return async function saveFile(name, bytes, onProgress = () => {}) {
      const id = await invoke("save_begin", { name });
      if (id === null) return false;
      const headers = { "x-id": String(id) };
      try {
        for (let at = 0; at < bytes.length; at += SAVE_CHUNK) {
          const chunk = bytes.subarray(at, Math.min(at + SAVE_CHUNK, bytes.length));
          await invoke("save_write", chunk, { headers });
          onProgress(at + chunk.length, bytes.length);
        }
      } catch (error) {
        // The partial file goes; what the user hears about is the write's failure.
        await invoke("save_finish", { id, keep: false }).catch(() => {});
        throw error;
      }
      await invoke("save_finish", { id, keep: true });
      return true;
    };
  }

  /**
   * The API over a given transport: `invoke` with the runtime's contract (JSON answers resolve,
   * raw answers resolve to an ArrayBuffer, failures reject with the error text) and a `Channel`
   * class whose instances travel as their number. Request and socket ids come from `nextId`.
   */
  function create({ invoke, Channel, nextId = nextRequestId, invokeBatch = sequentialBatch(invoke), postCalls = undefined }) {
    const listen = makeListen(invoke, Channel);
    return {
      invoke,
      Channel,
      listen,
      /** Calls `callback(payload)` with each "desktop" event's payload; resolves with the stop. */
      onDesktop: (callback) => listen("desktop", ({ payload }) => callback(payload)),
      fetch: createFetch({ invoke, invokeBatch, nextId }),
      WebSocket: createWebSocketClass({ invoke, invokeBatch, postCalls, Channel, nextId }),
      saveFile: makeSaveFile(invoke),
    };
  }

  Object.defineProperty(globalThis, "__parvelChannel", { value: deliver });
  Object.defineProperty(globalThis, "parvel", {
    value: Object.freeze({ ...create({ invoke, Channel, invokeBatch, postCalls }), create, SAVE_CHUNK, UPLOAD_CHUNK }),
    enumerable: true,
  });
})();
