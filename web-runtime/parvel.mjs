// The page's side of the desktop bridge as an ES module, for a client's bundler and its tests
// under Node: the same API as the global `parvel`. In the window the shell has injected the
// runtime already, and this import finds it; elsewhere it runs the runtime first.
import "./parvel.js";

const parvel = globalThis.parvel;
export default parvel;
export const {
  invoke,
  listen,
  onDesktop,
  Channel,
  fetch,
  WebSocket,
  saveFile,
  create,
  SAVE_CHUNK,
  UPLOAD_CHUNK,
} = parvel;
