// Types of runtime.js: commands, events and channels.
import type {
  CommandName,
  Commands,
  DesktopEvent,
  RawCommandName,
  RawCommands,
} from "./commands.js";

export * from "./commands.js";

/** Calls a command with JSON arguments; rejects with the command's error string. */
export function invoke<K extends CommandName>(
  cmd: K,
  ...args: Commands[K]["args"] extends Record<string, never>
    ? [args?: Commands[K]["args"]]
    : [args: Commands[K]["args"]]
): Promise<Commands[K]["result"]>;
/** Calls a raw-body command with a chunk of bytes and its "x-id" header. */
export function invoke<K extends RawCommandName>(
  cmd: K,
  bytes: Uint8Array | ArrayBuffer,
  options: { headers: { "x-id": string } & Record<string, string> }
): Promise<RawCommands[K]["result"]>;

/** A page callback passed as a command argument; messages arrive in the order sent. */
export class Channel<T = unknown> {
  constructor(onmessage?: (message: T) => void);
  onmessage: (message: T) => void;
  readonly id: number;
  toJSON(): number;
  /** Stops delivery; later messages are dropped. */
  close(): void;
}

/** What a listener of "desktop" receives. */
export interface EventMessage<P> {
  event: string;
  id: number;
  payload: P;
}

/** Subscribes to a native event; resolves with the function that ends the subscription. */
export function listen(
  event: "desktop",
  callback: (message: EventMessage<DesktopEvent>) => void
): Promise<() => Promise<void>>;
export function listen(
  event: string,
  callback: (message: EventMessage<unknown>) => void
): Promise<() => Promise<void>>;
