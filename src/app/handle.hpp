#pragma once

#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>

#include "core/json.hpp"
#include "runtime/runtime.hpp"
#include "shell/shell.hpp"

namespace parvel {

// Deployment values the build fixes; the headless host may override them for tests.
struct Deployment {
    std::string api_origins;
    std::string web_origin;
    // An extra trust anchor for TLS (loopback test servers); empty for none.
    std::string extra_ca_file;
};

// The application handle that every handler reaches: the shell, the run time and the managed
// state objects, each registered once and reachable by type from any thread.
class App {
public:
    App(shell::Shell& shell, Runtime& runtime, Deployment deployment);

    shell::Shell& shell() { return shell_; }
    Runtime& runtime() { return runtime_; }
    const Deployment& deployment() const { return deployment_; }

    template <class T> void manage(std::shared_ptr<T> object) {
        std::unique_lock lock(states_mutex_);
        states_.insert_or_assign(std::type_index(typeid(T)),
                                 std::shared_ptr<void>(std::move(object)));
    }
    // The registered object, or null before it is registered.
    template <class T> std::shared_ptr<T> state() const {
        std::shared_lock lock(states_mutex_);
        auto it = states_.find(std::type_index(typeid(T)));
        return it == states_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
    }

    // Sends the "desktop" event {"kind": kind, "value": value} to the window `main`.
    void emit_desktop(std::string_view kind, Json value);

private:
    shell::Shell& shell_;
    Runtime& runtime_;
    Deployment deployment_;
    mutable std::shared_mutex states_mutex_;
    std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
};

} // namespace parvel
