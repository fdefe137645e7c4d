// The reference web client: conversations against the local service (examples/service), using
// only the runtime the shell injects into the page (`window.parvel`). It shows a client team
// each native service at work the way their own client uses it.
//
// The service's origin is https://127.0.0.1:8443 unless localStorage "parvel-demo-api" names
// another (the tests start the service on a free port); the window must be started with that
// origin as its API origin (--api-origin) and the service's CA (--ca-file).

const { invoke, onDesktop, fetch, WebSocket, saveFile } = window.parvel;
const API = localStorage.getItem("parvel-demo-api") ?? "https://127.0.0.1:8443";
const SESSION_KEY = "session";

const $ = (id) => document.getElementById(id);
const state = {
  desktop: {},
  session: null, // {token, name}
  conversations: [],
  open: null, // the id of the conversation shown
  shownIds: new Set(), // the messages on screen
  socket: null,
  unsaved: false,
  pending: [], // in-app paths that arrived before sign-in
};

function status(text) {
  $("status").textContent = text;
}

// The service's API through the bridge's fetch; a 401 ends the session.
async function api(path, init = {}) {
  const response = await fetch(API + path, {
    ...init,
    headers: {
      "content-type": "application/json",
      ...(state.session ? { authorization: `Bearer ${state.session.token}` } : {}),
      ...init.headers,
    },
  });
  if (response.status === 401) {
    await signOut();
    throw new Error("the session has ended: sign in again");
  }
  if (!response.ok) throw new Error((await response.json().catch(() => ({}))).error ?? response.statusText);
  return response.status === 204 ? null : response.json();
}

// Signing in: the token is kept in the system's credential store, not in the page.
async function signIn(name) {
  const session = await api("/v1/session", { method: "POST", body: JSON.stringify({ name }) });
  await invoke("secure_set", { key: SESSION_KEY, value: JSON.stringify(session) });
  await enter(session);
}

async function signOut() {
  state.session = null;
  state.socket?.close(1000, "signed out");
  state.socket = null;
  await invoke("secure_remove", { key: SESSION_KEY }).catch(() => {});
  await invoke("set_badge", { count: 0 }).catch(() => {});
  await setUnsaved(false);
  $("workspace").hidden = true;
  $("sign-in").hidden = false;
  document.documentElement.dataset.signedIn = "false";
}

async function enter(session) {
  state.session = session;
  $("who").textContent = session.name;
  $("sign-in").hidden = true;
  $("workspace").hidden = false;
  $("check-updates").hidden = !state.desktop.updates;
  state.conversations = await api("/v1/conversations");
  renderConversations();
  await updateBadge();
  connect();
  document.documentElement.dataset.signedIn = "true";
  for (const path of state.pending.splice(0)) await openPath(path);
}

// Live messages: the push channel over the bridge's WebSocket, reconnected while signed in.
function connect() {
  const socket = new WebSocket(API.replace(/^https:/, "wss:") + "/v1/push");
  state.socket = socket;
  socket.onopen = () => socket.send(JSON.stringify({ type: "hello", token: state.session.token }));
  socket.onmessage = (event) => {
    const data = JSON.parse(event.data);
    if (data.type === "ready") {
      $("live").textContent = "live";
      $("live").classList.add("on");
      document.documentElement.dataset.live = "true";
    } else if (data.type === "message") {
      arrived(data).catch((error) => status(String(error.message ?? error)));
    }
  };
  socket.onclose = () => {
    $("live").textContent = "offline";
    $("live").classList.remove("on");
    document.documentElement.dataset.live = "false";
    if (state.socket === socket && state.session) setTimeout(() => state.session && connect(), 2000);
  };
}

async function arrived({ conversation, message, unread }) {
  const target = state.conversations.find((c) => c.id === conversation);
  if (!target) return;
  target.last = { author: message.author, text: message.text, at: message.at };
  const mine = message.author === state.session?.name;
  const visible = state.desktop.visible !== false && !document.hidden;
  if (state.open === conversation && visible) {
    appendMessage(message);
    if (!mine) await api(`/v1/conversations/${conversation}/read`, { method: "POST" });
    target.unread = 0;
  } else {
    target.unread = unread;
    if (state.open === conversation) appendMessage(message);
  }
  renderConversations();
  await updateBadge();
  // A message while the window is hidden: a notification whose click opens the conversation.
  if (!mine && !visible) {
    await invoke("notify_show", {
      note: {
        id: `message-${message.id}`,
        title: message.author,
        body: message.text,
        path: `/conversations/${conversation}`,
      },
    });
  }
}

async function updateBadge() {
  const count = state.conversations.reduce((sum, c) => sum + c.unread, 0);
  await invoke("set_badge", { count });
}

function renderConversations() {
  const list = $("conversations");
  list.replaceChildren();
  for (const c of state.conversations) {
    const item = document.createElement("li");
    item.dataset.id = c.id;
    item.classList.toggle("active", c.id === state.open);
    item.textContent = c.title;
    if (c.unread > 0) {
      const badge = document.createElement("span");
      badge.className = "unread";
      badge.textContent = String(c.unread);
      item.append(badge);
    }
    item.addEventListener("click", () => openConversation(c.id).catch((e) => status(String(e.message ?? e))));
    list.append(item);
  }
}

async function openConversation(id) {
  const target = state.conversations.find((c) => c.id === id);
  if (!target) {
    status(`no conversation ${id}`);
    return;
  }
  if (state.unsaved && state.open !== id && !confirmLeave()) return;
  state.open = id;
  $("conversation-title").textContent = target.title;
  $("conversation-title").classList.remove("muted");
  const messages = await api(`/v1/conversations/${id}/messages`);
  $("messages").replaceChildren();
  state.shownIds.clear();
  for (const message of messages) appendMessage(message);
  $("composer").hidden = false;
  if (target.unread > 0) {
    await api(`/v1/conversations/${id}/read`, { method: "POST" });
    target.unread = 0;
  }
  renderConversations();
  await updateBadge();
  document.documentElement.dataset.open = id;
}

function confirmLeave() {
  // The draft stays in the composer; leaving it is the user's call.
  return window.confirm("Leave the message you are writing?");
}

// In-app paths, from deep links and clicked notifications: /conversations/ID.
async function openPath(path) {
  if (!state.session) {
    state.pending.push(path);
    return;
  }
  const match = /^\/conversations\/([^/?#]+)/.exec(path);
  if (match) await openConversation(decodeURIComponent(match[1]));
  else status(`nothing at ${path}`);
}

// Links in a message open outside, in the user's own programs.
const LINK = /\b(?:https?:\/\/[^\s]+|mailto:[^\s]+|tel:\+?[0-9]+)/g;

function appendMessage(message) {
  if (state.shownIds.has(message.id)) return;
  state.shownIds.add(message.id);
  const item = document.createElement("li");
  item.dataset.id = message.id;
  item.classList.toggle("mine", message.author === state.session?.name);
  const author = document.createElement("span");
  author.className = "author";
  author.textContent = message.author;
  item.append(author);
  let at = 0;
  for (const found of message.text.matchAll(LINK)) {
    item.append(message.text.slice(at, found.index));
    const link = document.createElement("a");
    link.href = found[0];
    link.textContent = found[0];
    link.addEventListener("click", (event) => {
      event.preventDefault();
      invoke("open_external", { url: found[0] }).catch((e) => status(`not opened: ${e}`));
    });
    item.append(link);
    at = found.index + found[0].length;
  }
  item.append(message.text.slice(at));
  if (message.attachment) {
    const save = document.createElement("button");
    save.className = "attachment";
    save.textContent = `Save ${message.attachment.name}`;
    save.addEventListener("click", () => saveAttachment(message.attachment));
    item.append(" ", save);
  }
  $("messages").append(item);
  item.scrollIntoView({ block: "end" });
}

// An attachment: downloaded through the bridge, saved where the user says, in chunks.
async function saveAttachment({ id, name }) {
  try {
    const response = await fetch(`${API}/v1/attachments/${id}`, {
      headers: { authorization: `Bearer ${state.session.token}` },
    });
    if (!response.ok) throw new Error(response.statusText);
    const bytes = new Uint8Array(await response.arrayBuffer());
    const saved = await saveFile(name, bytes, (written, total) => status(`saving ${written} of ${total} bytes`));
    status(saved ? `saved ${name} (${bytes.length} bytes)` : "not saved");
  } catch (error) {
    status(`not saved: ${error.message ?? error}`);
  }
}

// The unsaved-changes guard: the shell asks before quitting while a message is being written.
async function setUnsaved(on) {
  if (state.unsaved === on) return;
  state.unsaved = on;
  await invoke("set_unsaved", { on });
}

async function send(event) {
  event.preventDefault();
  const text = $("draft").value.trim();
  if (!text || !state.open) return;
  try {
    appendMessage(await api(`/v1/conversations/${state.open}/messages`, {
      method: "POST",
      body: JSON.stringify({ text }),
    }));
    $("draft").value = "";
    await setUnsaved(false);
  } catch (error) {
    status(`not sent: ${error.message ?? error}`);
  }
}

async function checkUpdates() {
  try {
    const offer = await invoke("update_check");
    status(offer ? `version ${offer.version} is available` : "this is the newest version");
  } catch (error) {
    status(`no update check: ${error}`);
  }
}

function showDesktop() {
  $("dnd").checked = Boolean(state.desktop.doNotDisturb);
  $("zoom").textContent = `zoom ${Math.round((state.desktop.zoom ?? 1) * 100)}%`;
}

// The desktop event: state keys replace our copy; the other kinds are requests.
async function desktopEvent({ kind, value }) {
  switch (kind) {
    case "links":
      for (const link of await invoke("take_links")) {
        const url = new URL(link);
        await openPath(`/${url.host}${url.pathname}`);
      }
      break;
    case "opened":
      for (const path of await invoke("take_opened")) await openPath(path);
      break;
    case "checkUpdates":
      await checkUpdates();
      break;
    case "settings":
      $("dnd").focus();
      status("settings: do not disturb is the one setting here");
      break;
    default:
      state.desktop[kind] = value;
      showDesktop();
  }
}

// Zoom keys: Ctrl with "=", "+", "-", "_" and "0", on the main keys or the keypad.
function zoomKey(event) {
  if (!event.ctrlKey || event.altKey || event.metaKey) return;
  const step = { "=": 1, "+": 1, "-": -1, _: -1, 0: 0 }[event.key] ??
    { NumpadAdd: 1, NumpadSubtract: -1, Numpad0: 0 }[event.code];
  if (step === undefined) return;
  event.preventDefault();
  invoke("zoom", { step });
}

async function start() {
  document.addEventListener("keydown", zoomKey);
  $("sign-in-form").addEventListener("submit", (event) => {
    event.preventDefault();
    $("sign-in-error").textContent = "";
    signIn($("name").value.trim()).catch((error) => ($("sign-in-error").textContent = String(error.message ?? error)));
  });
  $("sign-out").addEventListener("click", () => signOut());
  $("composer").addEventListener("submit", send);
  $("draft").addEventListener("input", () => setUnsaved($("draft").value.trim() !== ""));
  $("dnd").addEventListener("change", () => invoke("set_do_not_disturb", { on: $("dnd").checked }));
  $("check-updates").addEventListener("click", checkUpdates);

  // At load: the event first, then the state, then what arrived before the page was there.
  await onDesktop((payload) => desktopEvent(payload).catch((e) => status(String(e.message ?? e))));
  state.desktop = await invoke("desktop_state");
  showDesktop();
  const stored = await invoke("secure_get", { key: SESSION_KEY }).catch(() => null);
  if (stored) {
    await enter(JSON.parse(stored)).catch(() => signOut());
  } else {
    await signOut();
  }
  await desktopEvent({ kind: "links", value: null });
  await desktopEvent({ kind: "opened", value: null });
  document.documentElement.dataset.ready = "true";
}

start().catch((error) => {
  document.body.textContent = `The client could not start: ${error.message ?? error}`;
  document.documentElement.dataset.ready = "true";
});
