// Saving a file through the native save dialog (the runtime's part by its older path).
import "../parvel.js";

export const { saveFile, SAVE_CHUNK } = globalThis.parvel;
