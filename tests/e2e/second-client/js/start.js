// A web client of the tests' own, built into a program in place of the bundled one: it reaches
// the native side through the shell's runtime, served beside it.
import { invoke } from "/desktop/runtime.js";
import { greeting } from "./greeting.js";

const state = await invoke("desktop_state");
document.getElementById("state").textContent = `${greeting} ${state.version}`;
document.documentElement.dataset.ready = "true";
