// fetch() for the web client, carried over the desktop bridge: the native side makes the
// request (http_request), the body goes up in chunks (http_open, http_write) and comes down in
// chunks (http_read), and http_abort cancels at any point. Answers are standard Response objects
// whose bodies stream.

import { invoke as desktopInvoke } from '../desktop/runtime.js';
import { nextRequestId } from './ids.js';

// Upload chunk size; the native side accepts any.
export const UPLOAD_CHUNK = 524288;

function abortError(signal) {
  return signal.reason ?? new DOMException('The operation was aborted.', 'AbortError');
}

function bodyLength(body) {
  if (typeof Blob !== 'undefined' && body instanceof Blob) return body.size;
  if (body instanceof ArrayBuffer || ArrayBuffer.isView(body)) return body.byteLength;
  return undefined;
}

// What the request body is: none, text (sent whole) or a stream of chunks.
function describeBody(init, request) {
  if (request.body === null) return { kind: 'none' };
  const given = init && 'body' in init ? init.body : undefined;
  if (typeof given === 'string') return { kind: 'text', text: given };
  if (given instanceof URLSearchParams) return { kind: 'text', text: given.toString() };
  const length = bodyLength(given);
  return length === undefined ? { kind: 'stream' } : { kind: 'stream', length };
}

// Sends the body in UPLOAD_CHUNK pieces until the native side says stop, then the empty chunk.
async function sendBody(invoke, id, stream) {
  const write = (bytes) => invoke('http_write', bytes, { headers: { 'x-id': String(id) } });
  const reader = stream.getReader();
  let pending = new Uint8Array(UPLOAD_CHUNK);
  let filled = 0;
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      let bytes = value instanceof Uint8Array ? value : new Uint8Array(value);
      while (bytes.length > 0) {
        const n = Math.min(bytes.length, UPLOAD_CHUNK - filled);
        pending.set(bytes.subarray(0, n), filled);
        filled += n;
        bytes = bytes.subarray(n);
        if (filled === UPLOAD_CHUNK) {
          const more = await write(pending);
          pending = new Uint8Array(UPLOAD_CHUNK);
          filled = 0;
          if (more === false) {
            await reader.cancel();
            return;
          }
        }
      }
    }
    if (filled > 0 && (await write(pending.subarray(0, filled))) === false) return;
    await write(new Uint8Array(0));
  } catch (e) {
    // A failed write ends the exchange; the request reports what happened.
    await invoke('http_abort', { id }).catch(() => {});
    reader.cancel(e).catch(() => {});
  }
}

function responseBody(invoke, id, signal) {
  let onAbort;
  return new ReadableStream(
    {
      start(controller) {
        onAbort = () => {
          controller.error(abortError(signal));
          invoke('http_abort', { id }).catch(() => {});
        };
        signal?.addEventListener('abort', onAbort, { once: true });
      },
      async pull(controller) {
        let bytes;
        try {
          bytes = new Uint8Array(await invoke('http_read', { id }));
        } catch (e) {
          signal?.removeEventListener('abort', onAbort);
          controller.error(signal?.aborted ? abortError(signal) : new TypeError(String(e)));
          return;
        }
        if (signal?.aborted) return; // the stream has already failed
        const last = bytes[bytes.length - 1] === 1;
        if (bytes.length > 1) controller.enqueue(bytes.subarray(0, bytes.length - 1));
        if (last) {
          signal?.removeEventListener('abort', onAbort);
          controller.close();
        }
      },
      cancel() {
        signal?.removeEventListener('abort', onAbort);
        return invoke('http_abort', { id }).then(
          () => {},
          () => {},
        );
      },
    },
    { highWaterMark: 0 },
  );
}

export function createFetch({ invoke }) {
  return async function fetch(input, init = undefined) {
    const request = new Request(input, init);
    const signal = request.signal;
    if (signal.aborted) throw abortError(signal);
    const id = nextRequestId();
    const body = describeBody(init, request);
    const headers = [...request.headers];
    const abort = () => invoke('http_abort', { id }).catch(() => {});
    signal.addEventListener('abort', abort, { once: true });
    try {
      if (body.kind === 'stream') await invoke('http_open', { id });
      const head = invoke('http_request', {
        request: { id, url: request.url, method: request.method, headers, body },
      });
      if (body.kind === 'stream') sendBody(invoke, id, request.body);
      let answer;
      try {
        answer = await head;
      } catch (e) {
        if (signal.aborted) throw abortError(signal);
        throw new TypeError(String(e));
      }
      let response;
      try {
        response = new Response(answer.readable ? responseBody(invoke, id, signal) : null, {
          status: answer.status,
          statusText: answer.reason,
          headers: answer.headers,
        });
      } catch (e) {
        // A head a Response cannot carry (a status outside 200-599, say): nobody will read
        // the body, so the exchange ends here instead of holding its connection.
        if (answer.readable) abort();
        throw new TypeError(`invalid response: ${e.message ?? e}`);
      }
      Object.defineProperty(response, 'url', { value: answer.url });
      Object.defineProperty(response, 'redirected', { value: answer.redirected });
      return response;
    } finally {
      signal.removeEventListener('abort', abort);
    }
  };
}

export default createFetch({ invoke: desktopInvoke });
