// The status page of the desktop application: the desktop state, the arrival queues, the
// desktop events, and controls for the commands that exist.

import { Channel, invoke, listen } from "/desktop/runtime.js";
import { saveFile } from "/desktop/files.js";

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
      checkUpdates();
      break;
    case "settings":
      break; // a request the full web client answers; nothing to show here
    default:
      state[payload.kind] = payload.value;
      renderState();
  }
}

// A text file of `kib` KiB: numbered lines, so a saved copy is easy to check by eye or by tool.
function reportBytes(kib) {
  const size = Math.max(0, Math.floor(kib)) * 1024;
  const bytes = new Uint8Array(size);
  const encoder = new TextEncoder();
  for (let at = 0, line = 1; at < size; line++) {
    const text = encoder.encode(`${String(line).padStart(7, "0")} Parvel status report\n`);
    bytes.set(text.subarray(0, size - at), at);
    at += text.length;
  }
  return bytes;
}

function result(id, text, bad = false) {
  $(id).textContent = text;
  $(id).classList.toggle("bad", bad);
}

async function saveReport() {
  const bytes = reportBytes(Number($("save-kib").value));
  result("save-result", "choosing a file…");
  try {
    const saved = await saveFile($("save-name").value, bytes, (done, total) =>
      result("save-result", `writing ${Math.round((100 * done) / total)}%`),
    );
    result("save-result", saved ? `saved ${bytes.length} bytes` : "cancelled");
  } catch (error) {
    result("save-result", `save failed: ${error}`, true);
  }
}

// Answers of the commands below go to the line under their controls, errors included.
async function attempt(line, cmd, args, describe) {
  try {
    result(line, describe(await invoke(cmd, args)));
  } catch (error) {
    result(line, `${cmd}: ${error}`, true);
  }
}

const NOTE_ID = "status-page";

function describeOffer(offer) {
  if (!offer) return "no update";
  return `version ${offer.version} is offered${offer.notes ? `: ${offer.notes}` : ""}`;
}

function checkUpdates() {
  result("update-result", "checking…");
  return attempt("update-result", "update_check", {}, describeOffer);
}

// Downloads, verifies and installs; the application ends once the installer starts.
async function installUpdate() {
  const progress = new Channel(({ received, total }) => {
    const size = total === null ? `${received} bytes` : `${Math.round((100 * received) / total)}%`;
    result("update-result", `downloading ${size}`);
  });
  result("update-result", "looking for the update…");
  try {
    const installed = await invoke("update_install", { progress });
    if (installed === false) result("update-result", "kept the unsaved work; nothing installed");
  } catch (error) {
    result("update-result", `update_install: ${error}`, true);
  } finally {
    progress.close();
  }
}

function wireServices() {
  $("save").addEventListener("click", saveReport);
  $("note-show").addEventListener("click", () => {
    const note = { id: NOTE_ID, title: $("note-title").value, body: $("note-body").value || null,
      path: $("note-path").value || null, silent: $("note-silent").checked };
    attempt("note-result", "notify_show", { note }, (shown) => (shown ? "shown" : "do not disturb: not shown"));
  });
  $("note-dismiss").addEventListener("click", () =>
    attempt("note-result", "notify_dismiss", { id: NOTE_ID }, () => "dismissed"));
  $("note-permission").addEventListener("click", () =>
    attempt("note-result", "notify_request", {}, (answer) => `permission: ${answer}`));
  $("note-settings").addEventListener("click", () =>
    attempt("note-result", "notify_settings", {}, () => "settings opened"));
  const key = () => $("secret-key").value;
  $("secret-set").addEventListener("click", () =>
    attempt("secret-result", "secure_set", { key: key(), value: $("secret-value").value }, () => "stored"));
  $("secret-get").addEventListener("click", () =>
    attempt("secret-result", "secure_get", { key: key() }, (value) => (value === null ? "no secret" : `value: ${value}`)));
  $("secret-remove").addEventListener("click", () =>
    attempt("secret-result", "secure_remove", { key: key() }, () => "removed"));
  $("update-check").addEventListener("click", checkUpdates);
  $("update-install").addEventListener("click", installUpdate);
}

const LANGUAGE_KEY = "parvel.language";

function rememberLanguage(language) {
  try {
    localStorage.setItem(LANGUAGE_KEY, language);
  } catch {
    // no storage for this page: the control shows the default after a reload
  }
}

function chosenLanguage() {
  try {
    return localStorage.getItem(LANGUAGE_KEY);
  } catch {
    return null;
  }
}

function wireControls() {
  wireServices();
  for (const button of document.querySelectorAll("[data-zoom]")) {
    button.addEventListener("click", () => call("zoom", { step: Number(button.dataset.zoom) }));
  }
  $("dnd").addEventListener("change", (e) => call("set_do_not_disturb", { on: e.target.checked }));
  $("language").addEventListener("change", (e) => {
    if (!e.target.value) return;
    // The page keeps its own choice first, as the web client does with its language, then the
    // native side follows it; desktop_state does not report the language.
    rememberLanguage(e.target.value);
    call("set_language", { language: e.target.value });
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

// Ctrl with "=" or "+" zooms in, with "-" or "_" out, with "0" back to actual size, as the View
// menu's items do; the keypad's plus and minus count too. Keys the menu's accelerators take never
// reach the page, so none zooms twice.
const ZOOM_KEYS = { "=": 1, "+": 1, "-": -1, "_": -1, 0: 0 };
const ZOOM_CODES = { NumpadAdd: 1, NumpadSubtract: -1, Numpad0: 0 };

function zoomStep(event) {
  if (!event.ctrlKey || event.altKey || event.metaKey) return undefined;
  return ZOOM_CODES[event.code] ?? ZOOM_KEYS[event.key];
}

function wireZoomKeys() {
  document.addEventListener("keydown", (event) => {
    const step = zoomStep(event);
    if (step === undefined) return;
    event.preventDefault();
    call("zoom", { step });
  });
}

async function start() {
  wireControls();
  wireZoomKeys();
  const language = chosenLanguage();
  if (language === "en" || language === "ru") $("language").value = language;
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
