// Types of the bridge's runtime: parvel.mjs, and the global `parvel` the shell injects.
import type {
  CommandName,
  Commands,
  DesktopEvent,
  RawCommandName,
  RawCommands,
} from "./desktop/commands.js";

export * from "./desktop/commands.js";

/** Calls a command with JSON arguments; rejects with the command's error string. */
export interface Invoke {
  <K extends CommandName>(
    cmd: K,
    ...args: Commands[K]["args"] extends Record<string, never>
      ? [args?: Commands[K]["args"]]
      : [args: Commands[K]["args"]]
  ): Promise<Commands[K]["result"]>;
  /** A raw-body command: a chunk of bytes and its "x-id" header. */
  <K extends RawCommandName>(
    cmd: K,
    bytes: Uint8Array | ArrayBuffer,
    options: { headers: { "x-id": string } & Record<string, string> }
  ): Promise<RawCommands[K]["result"]>;
}

/** A page callback passed as a command argument; messages arrive in the order sent. */
export declare class Channel<T = unknown> {
  constructor(onmessage?: (message: T) => void);
  onmessage: (message: T) => void;
  readonly id: number;
  toJSON(): number;
  /** Stops delivery; later messages are dropped. */
  close(): void;
}

/** What a listener of an event receives. */
export interface EventMessage<P> {
  event: string;
  id: number;
  payload: P;
}

export interface Listen {
  (event: "desktop", callback: (message: EventMessage<DesktopEvent>) => void): Promise<
    () => Promise<void>
  >;
  (event: string, callback: (message: EventMessage<unknown>) => void): Promise<() => Promise<void>>;
}

/** The runtime's API; `create` builds the same over another transport (tests under Node). */
export interface Parvel {
  readonly invoke: Invoke;
  readonly listen: Listen;
  /** Calls `callback` with each "desktop" event's payload; resolves with the stop. */
  readonly onDesktop: (callback: (event: DesktopEvent) => void) => Promise<() => Promise<void>>;
  readonly Channel: typeof Channel;
  /** fetch() over the bridge: only the API origin is reachable. */
  readonly fetch: typeof globalThis.fetch;
  /** The browser WebSocket interface over the bridge (text messages only are sent). */
  readonly WebSocket: typeof globalThis.WebSocket;
  /** Saves bytes through the save dialog; false when the user cancels. */
  readonly saveFile: (
    name: string,
    bytes: Uint8Array,
    onProgress?: (written: number, total: number) => void
  ) => Promise<boolean>;
  readonly create: (transport: {
    invoke: (cmd: string, args?: unknown, options?: { headers?: Record<string, string> }) => Promise<any>;
    Channel: new (onmessage?: (message: any) => void) => { readonly id: number; toJSON(): number; close(): void };
    nextId?: () => number;
    /**
     * Several JSON calls run in order, answered { ok } or { err } each; by default one by one. A
     * call marked "after" starts once the call before it has answered; one marked "ready" too, but
     * it takes only an answer that is there at once and otherwise is not run and answers
     * { later: true } (always, by default).
     */
    invokeBatch?: (
      calls: ([cmd: string, args: unknown] | [cmd: string, args: unknown, order: "after" | "ready"])[],
    ) => Promise<({ ok: any } | { err: any } | { later: true })[]>;
    /** Sends JSON calls that need no answer, run in order, without waiting; by default none. */
    postCalls?: (calls: [cmd: string, args: unknown][]) => unknown;
  }) => Omit<Parvel, "create" | "SAVE_CHUNK" | "UPLOAD_CHUNK">;
  readonly SAVE_CHUNK: number;
  readonly UPLOAD_CHUNK: number;
}

declare const parvel: Parvel;
export default parvel;
export declare const invoke: Invoke;
export declare const listen: Listen;
export declare const onDesktop: Parvel["onDesktop"];
export declare const fetch: Parvel["fetch"];
export declare const WebSocket: Parvel["WebSocket"];
export declare const saveFile: Parvel["saveFile"];
export declare const create: Parvel["create"];
export declare const SAVE_CHUNK: number;
export declare const UPLOAD_CHUNK: number;

declare global {
  /** The bridge's runtime, injected by the shell into every page of the web client. */
  var parvel: Parvel;
}
