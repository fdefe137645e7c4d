// Saving a file through the native save dialog: the dialog, then the data in chunks, then the
// finish that turns the partial file into the chosen one.

import { invoke } from "./runtime.js";

export const SAVE_CHUNK = 1048576;

/**
 * Saves `bytes` (a Uint8Array) under a name the user picks, proposing `name`.
 * Resolves with false when the user cancels the dialog, true once the file is complete; rejects
 * with the native error text. `onProgress(written, total)` follows each chunk.
 */
export async function saveFile(name, bytes, onProgress = () => {}) {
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
}
