// Types of runtime.js: the runtime's commands, events and channels by their older path.
export * from "./commands.js";
export { Channel, invoke, listen } from "../parvel.mjs";
export type { EventMessage, Invoke, Listen } from "../parvel.mjs";
