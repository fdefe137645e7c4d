// The browser WebSocket interface over the desktop bridge: the native side opens the
// connection (socket_open), sends text (socket_send), closes (socket_close) and reports
// everything on an event channel. This module takes the bridge as a parameter, so it also runs
// outside the web view.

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

export function createWebSocketClass({ invoke, Channel, nextId }) {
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
    #state = CONNECTING;
    #protocol = '';
    #binaryType = 'blob';
    // One socket's calls reach the native side one after another, in call order.
    #chain;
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
      this.#chain = invoke('socket_open', {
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
      this.#chain = this.#chain.then(() => invoke(cmd, args)).catch(() => {});
    }

    #receive(message) {
      if (message instanceof ArrayBuffer) {
        if (this.#state !== OPEN) return;
        const data = this.#binaryType === 'blob' ? new Blob([message]) : message;
        this.#dispatch(makeEvent('message', { data, origin: new URL(this.#url).origin }));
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
            this.#dispatch(makeEvent('message', { data: message.data, origin: new URL(this.#url).origin }));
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
