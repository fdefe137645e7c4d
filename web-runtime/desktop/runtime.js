// Commands, events and channels of the desktop bridge (the runtime's parts by their older path).
import "../parvel.js";

export const { invoke, listen, Channel } = globalThis.parvel;
