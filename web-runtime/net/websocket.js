// The web client's WebSocket, carried over the desktop bridge.
import { Channel, invoke } from '../desktop/runtime.js';
import { nextRequestId } from './ids.js';
import { createWebSocketClass } from './websocket-core.js';

export const DesktopWebSocket = createWebSocketClass({ invoke, Channel, nextId: nextRequestId });
export default DesktopWebSocket;
