// A small client of the typed runtime: the calls a client makes, and (marked) calls the
// declarations must refuse. A "@ts-expect-error" line that compiles fails the check.
import { Channel, invoke, listen } from "../../web-runtime/desktop/runtime.js";
import type { DesktopState, SocketEvent, UpdateProgress } from "../../web-runtime/desktop/runtime.js";
import parvel, { fetch as bridgeFetch, onDesktop } from "../../web-runtime/parvel.mjs";

export async function start(): Promise<void> {
  const state: DesktopState = await invoke("desktop_state");
  const links: string[] = await invoke("take_links");
  const stop = await listen("desktop", ({ payload }) => {
    if (payload.kind === "zoom") {
      const factor: number | null = payload.value;
      void factor;
    }
  });
  await stop();

  const head = await invoke("http_request", {
    request: { id: 7, url: "https://api.example/x", method: "GET", headers: [["accept", "*/*"]], body: { kind: "none" } },
  });
  const chunk: ArrayBuffer = await invoke("http_read", { id: 7 });
  const more: boolean = await invoke("http_write", new Uint8Array(3), { headers: { "x-id": "7" } });
  const events = new Channel<SocketEvent>((message) => {
    if (!(message instanceof ArrayBuffer) && message.t === "text") console.log(message.data);
  });
  await invoke("socket_open", { id: 8, url: "wss://api.example/live", protocols: [], events });
  const progress = new Channel<UpdateProgress>(({ received, total }) => console.log(received, total));
  const kept: false = await invoke("update_install", { progress });
  const token: string | null = await invoke("secure_get", { key: "token" });
  await invoke("set_language", { language: "ru" });
  await invoke("notify_show", { note: { id: "m1", title: "New message", path: "/conversations/1" } });
  void [state, links, head.status, chunk, more, kept, token];

  // @ts-expect-error: no such command
  await invoke("desktop_status");
  // @ts-expect-error: a language outside the list
  await invoke("set_language", { language: "de" });
  // @ts-expect-error: a missing argument
  await invoke("socket_send", { id: 8 });
  // @ts-expect-error: the wrong type
  await invoke("set_badge", { count: "3" });
  // @ts-expect-error: a raw command's bytes need their x-id
  await invoke("save_write", new Uint8Array(1), { headers: {} });
  // @ts-expect-error: the result is a string or null, not a number
  const wrong: number = await invoke("secure_get", { key: "token" });
  void wrong;
}

// The same API as the global the shell injects, and as the module form.

export async function viaTheApi(): Promise<void> {
  const fromGlobal: string[] = await window.parvel.invoke("take_opened");
  const response: Response = await bridgeFetch("https://api.example/conversations");
  const socket: WebSocket = new parvel.WebSocket("wss://api.example/live");
  const saved: boolean = await parvel.saveFile("report.txt", new Uint8Array(3));
  const stop = await onDesktop((event) => {
    if (event.kind === "visible") {
      const shown: boolean = event.value;
      void shown;
    }
  });
  const fake = parvel.create({
    invoke: async () => null,
    Channel: class {
      readonly id = 1;
      toJSON() { return 1; }
      close() {}
    },
  });
  await fake.invoke("desktop_state");
  void [fromGlobal, response, socket, saved, stop];
  // @ts-expect-error: the global is typed like the module
  await window.parvel.invoke("set_badge", {});
}
