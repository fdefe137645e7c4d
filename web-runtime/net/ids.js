// One counter for HTTP requests and WebSockets, starting at a random value, so a live id is
// never reused.
let counter = crypto.getRandomValues(new Uint32Array(1))[0];

export function nextRequestId() {
  const id = counter;
  counter = (counter + 1) >>> 0;
  return id;
}
