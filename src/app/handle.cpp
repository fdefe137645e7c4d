/*
 * Builds the application handle around a shell and run time that must outlive it, and wraps
 * desktop events for the shell.
 */
#include "app/handle.hpp"

namespace parvel {

App::App(shell::Shell& shell, Runtime& runtime, Deployment deployment)
    : shell_(shell), runtime_(runtime), deployment_(std::move(deployment)) {}

void App::emit_desktop(std::string_view kind, Json value) {
    Json payload = Json::object();
    payload["kind"] = kind;
    payload["value"] = std::move(value);
    shell_.emit("desktop", payload);
}

} // namespace parvel
