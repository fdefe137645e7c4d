// The native commands the web client calls, with their arguments, answers and the messages the
// native side sends back. A test holds this file against the command table the application
// registers (names, argument names, optional members, types), so the two cannot drift apart.
// Reference: docs/web-client.md.

/** An unsigned 32-bit number. Request and socket ids come from one counter of the client. */
export type U32 = number;
/** An unsigned 16-bit number (WebSocket close codes). */
export type U16 = number;
/** A signed 64-bit integer. */
export type I64 = number;
/** A page callback passed as an argument: a `Channel` of the runtime (sent as its number). */
export interface ChannelArg {
  readonly id: number;
  toJSON(): number;
}

/** A header list in order, names as written: [name, value] pairs. */
export type HeaderPairs = [string, string][];

/** What `http_request` sends. */
export interface OutgoingRequest {
  id: U32;
  url: string;
  method: string;
  headers: HeaderPairs;
  body: OutgoingBody;
}

/** A request's body: none, a whole text, or a stream announced with `http_open`. */
export interface OutgoingBody {
  kind: "none" | "text" | "stream";
  /** With "text": the body. */
  text?: string;
  /** With "stream": the length when known (sent as Content-Length). */
  length?: number | null;
}

/** The answer of `http_request`: the response head. */
export interface ResponseHead {
  status: number;
  reason: string;
  headers: HeaderPairs;
  /** The final URL, after redirects. */
  url: string;
  redirected: boolean;
  /** Whether a body can be read with `http_read`. */
  readable: boolean;
}

/** A notification to show. */
export interface Note {
  /** The client's own id: a second note with the same id replaces the first. */
  id: string;
  title: string;
  body?: string | null;
  /** An in-app path the click opens (it arrives through `take_opened`). */
  path?: string | null;
  /** Shown without sound (default false). */
  silent?: boolean;
}

/** The record `desktop_state` answers, keys in this order. */
export interface DesktopState {
  visible: boolean;
  fullscreen: boolean;
  doNotDisturb: boolean;
  autostart: boolean;
  updates: boolean;
  zoom: number;
  version: string;
  deviceName: string;
}

/** An update the service offers. */
export interface UpdateOffer {
  version: string;
  notes: string | null;
}

/**
 * Every command that takes JSON arguments: `args` is what the call passes, `result` what it
 * resolves with. A call rejects with one string: the command's error text, or the shell's own
 * text for a refused argument or permission.
 */
export interface Commands {
  set_badge: { args: { count: I64 }; result: null };
  clipboard_read: { args: Record<string, never>; result: string };
  clipboard_write: { args: { text: string }; result: null };
  /** Resolves with the save's id, or null when the user cancelled the dialog. */
  save_begin: { args: { name: string }; result: U32 | null };
  save_finish: { args: { id: U32; keep: boolean }; result: null };
  http_request: { args: { request: OutgoingRequest }; result: ResponseHead };
  http_open: { args: { id: U32 }; result: null };
  /** Resolves with raw bytes: a chunk, then one flag byte, 1 on the last chunk. */
  http_read: { args: { id: U32 }; result: ArrayBuffer };
  http_abort: { args: { id: U32 }; result: null };
  socket_open: {
    args: { id: U32; url: string; protocols: string[]; events: ChannelArg };
    result: null;
  };
  socket_send: { args: { id: U32; text: string }; result: null };
  socket_close: { args: { id: U32; code: U16; reason: string }; result: null };
  /** Resolves with false when nothing was shown (do-not-disturb, or no permission). */
  notify_show: { args: { note: Note }; result: boolean };
  notify_dismiss: { args: { id: string }; result: null };
  notify_permission: { args: Record<string, never>; result: "granted" | "denied" };
  notify_request: { args: Record<string, never>; result: "granted" | "denied" };
  notify_settings: { args: Record<string, never>; result: null };
  /** Resolves with the stored value, or null when there is none. */
  secure_get: { args: { key: string }; result: string | null };
  secure_set: { args: { key: string; value: string }; result: null };
  secure_remove: { args: { key: string }; result: null };
  open_external: { args: { url: string }; result: null };
  take_links: { args: Record<string, never>; result: string[] };
  take_opened: { args: Record<string, never>; result: string[] };
  update_check: { args: Record<string, never>; result: UpdateOffer | null };
  /** Resolves with false when the user keeps unsaved work; on success the program exits. */
  update_install: { args: { progress: ChannelArg }; result: false };
  set_unsaved: { args: { on: boolean }; result: null };
  desktop_state: { args: Record<string, never>; result: DesktopState };
  set_autostart: { args: { on: boolean }; result: null };
  set_do_not_disturb: { args: { on: boolean }; result: null };
  set_language: { args: { language: "ru" | "en" }; result: null };
  /** A negative step zooms out, zero resets, a positive one zooms in. */
  zoom: { args: { step: I64 }; result: null };
  "plugin:event|listen": { args: { event: string; handler: ChannelArg }; result: U32 };
  "plugin:event|unlisten": { args: { event: string; eventId: U32 }; result: null };
  "plugin:window|start_dragging": { args: Record<string, never>; result: null };
  "plugin:window|internal_toggle_maximize": { args: Record<string, never>; result: null };
}

/**
 * The commands whose body is a chunk of bytes, with the target id in the "x-id" header:
 * `invoke(cmd, bytes, { headers: { "x-id": String(id) } })`.
 */
export interface RawCommands {
  /** Resolves with false when the client should stop sending (the request is gone). */
  http_write: { result: boolean };
  save_write: { result: null };
}

export type CommandName = keyof Commands;
export type RawCommandName = keyof RawCommands;

/** The payload of the "desktop" event. */
export type DesktopEvent =
  | { kind: "visible"; value: boolean }
  | { kind: "fullscreen"; value: boolean }
  | { kind: "doNotDisturb"; value: boolean }
  | { kind: "zoom"; value: number | null }
  | { kind: "links"; value: null }
  | { kind: "opened"; value: null }
  | { kind: "checkUpdates"; value: null }
  | { kind: "settings"; value: null };

/** Messages on the `events` channel of `socket_open`; a binary message is an ArrayBuffer. */
export type SocketEvent =
  | { t: "open"; protocol: string }
  | { t: "text"; data: string }
  | { t: "error"; message: string }
  | { t: "close"; code: number; reason: string }
  | ArrayBuffer;

/** Messages on the `progress` channel of `update_install`, one per downloaded chunk. */
export interface UpdateProgress {
  received: number;
  /** The download's length, or null when the server did not say. */
  total: number | null;
}
