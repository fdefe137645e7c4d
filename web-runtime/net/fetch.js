// The fetch replacement (the runtime's part by its older path).
import "../parvel.js";

export const { UPLOAD_CHUNK } = globalThis.parvel;
export default globalThis.parvel.fetch;
