// A web client of the tests' own, built into a program in place of the bundled one. It carries
// no copy of the bridge: the shell put `parvel` into the page before this script ran.
import { greeting } from "./greeting.js";

const injected = typeof window.parvel?.invoke === "function";
document.documentElement.dataset.injected = String(injected);
const state = await window.parvel.invoke("desktop_state");
document.getElementById("state").textContent = `${greeting} ${state.version}`;
document.documentElement.dataset.ready = "true";
