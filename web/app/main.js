// The status page of the desktop application: the desktop state, the arrival queues, the
// desktop events, and controls for the commands that exist.

import { invoke, listen } from "/desktop/runtime.js";

const $ = (id) => document.getElementById(id);
const state = {};
const LABELS = {
  visible: "Window visible",
  fullscreen: "Full screen",
  doNotDisturb: "Do not disturb",
  autostart: "Start at login",
  updates: "Updates configured",
  zoom: "Zoom",
  version: "Version",
  deviceName: "Device name",
};

function show(value) {
  if (typeof value === "boolean") return value ? "yes" : "no";
  if (typeof value === "number") return Number.isInteger(value * 100) ? `${Math.round(value * 100)}%` : String(value);
  return value === null || value === undefined ? "—" : String(value);
}

function renderState() {
  const list = $("state");
  list.replaceChildren();
  for (const [key, value] of Object.entries(state)) {
    const dt = document.createElement("dt");
    dt.textContent = LABELS[key] ?? key;
    const dd = document.createElement("dd");
    dd.textContent = show(value);
    dd.dataset.key = key;
    list.append(dt, dd);
  }
  $("dnd").checked = Boolean(state.doNotDisturb);
  $("autostart").checked = Boolean(state.autostart);
}

function reportError(error) {
  $("error").textContent = String(error);
}

async function call(cmd, args) {
  try {
    const answer = await invoke(cmd, args);
    $("error").textContent = "";
    return answer;
  } catch (error) {
    reportError(`${cmd}: ${error}`);
    return undefined;
  }
}

function appendItems(listId, items) {
  if (!items?.length) return;
  const list = $(listId);
  list.querySelector(".muted")?.remove();
  for (const item of items) {
    const li = document.createElement("li");
    li.textContent = item;
    list.append(li);
  }
}

async function pull(kind) {
  const command = kind === "links" ? "take_links" : "take_opened";
  appendItems(kind, await call(command));
}

function logEvent(payload) {
  const li = document.createElement("li");
  li.textContent = `${new Date().toLocaleTimeString()}  ${payload.kind}: ${JSON.stringify(payload.value)}`;
  const log = $("events");
  log.prepend(li);
  while (log.children.length > 30) log.lastElementChild.remove();
}

function onDesktop({ payload }) {
  logEvent(payload);
  switch (payload.kind) {
    case "links":
    case "opened":
      pull(payload.kind);
      break;
    case "checkUpdates":
    case "settings":
      break; // requests the full web client answers; nothing to show here
    default:
      state[payload.kind] = payload.value;
      renderState();
  }
}

function wireControls() {
  for (const button of document.querySelectorAll("[data-zoom]")) {
    button.addEventListener("click", () => call("zoom", { step: Number(button.dataset.zoom) }));
  }
  $("dnd").addEventListener("change", (e) => call("set_do_not_disturb", { on: e.target.checked }));
  $("language").addEventListener("change", (e) => {
    if (e.target.value) call("set_language", { language: e.target.value });
  });
  $("unsaved").addEventListener("change", (e) => call("set_unsaved", { on: e.target.checked }));
  $("badge-set").addEventListener("click", () => call("set_badge", { count: Number($("badge").value) }));
  $("badge-clear").addEventListener("click", () => call("set_badge", { count: 0 }));
  $("clip-write").addEventListener("click", () => call("clipboard_write", { text: $("clip").value }));
  $("clip-read").addEventListener("click", async () => {
    const text = await call("clipboard_read");
    if (text !== undefined) $("clip").value = text;
  });
  $("autostart").addEventListener("change", async (e) => {
    const on = e.target.checked;
    // The native side sends no event for this: keep the shown state once the call succeeds.
    if ((await call("set_autostart", { on })) === null) state.autostart = on;
    renderState();
  });
  $("link-open").addEventListener("click", () => call("open_external", { url: $("link").value }));
  $("maximize").addEventListener("click", () => call("plugin:window|internal_toggle_maximize"));
  $("reload").addEventListener("click", () => location.reload());
}

async function start() {
  wireControls();
  // The order the native side expects: subscribe, read the state, then drain both queues.
  try {
    await listen("desktop", onDesktop);
    Object.assign(state, await invoke("desktop_state"));
    renderState();
    $("bridge").textContent = "connected";
    $("bridge").classList.add("ok");
  } catch (error) {
    $("bridge").textContent = "bridge failed";
    $("bridge").classList.add("bad");
    reportError(error);
    return;
  }
  await pull("links");
  await pull("opened");
  document.documentElement.dataset.ready = "true";
}

start();
