// The WebSocket class (the runtime's part by its older path).
import "../parvel.js";

export const DesktopWebSocket = globalThis.parvel.WebSocket;
export default DesktopWebSocket;
