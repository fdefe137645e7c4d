// The page's side of the desktop bridge: commands, events and channels.
//
// Commands travel as fetch POSTs to the app's own origin, so binary bodies and answers pass
// unchanged. The native side answers with a header telling the kind of reply.

const INVOKE_PATH = "/ipc/";
const MESSAGE_PATH = "/ipc-message/";
// The native side answers only requests that carry this header. A page can add it only to a CORS
// request, which names its origin when that is not the app's own; a no-cors fetch, a form, an
// image or a frame of any origin cannot carry it.
const BRIDGE_HEADER = "x-parvel-bridge";
const JSON_HEADERS = Object.freeze({ "content-type": "application/json", [BRIDGE_HEADER]: "1" });
const MESSAGE_HEADERS = Object.freeze({ [BRIDGE_HEADER]: "1" });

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
export async function invoke(cmd, args = {}, options = {}) {
  const raw = isBytes(args);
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

/**
 * A page callback that can be passed as a command argument; the native side sends it messages
 * (a JSON value, or an ArrayBuffer for raw bytes), delivered in the order sent.
 */
export class Channel {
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

Object.defineProperty(window, "__parvelChannel", { value: deliver });

/**
 * Subscribes to a native event ("desktop"). The callback receives { event, id, payload }.
 * Resolves with a function that ends the subscription.
 */
export async function listen(event, callback) {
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
}
