// parvel.exe: the desktop application on Win32 and WebView2.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

// The shell's headers need the Windows types declared first.
// clang-format off
#include <windows.h>
#include <knownfolders.h>
// clang-format on

#include "app/command_line.hpp"
#include "app/dev_options.hpp"
#include "app/run.hpp"
#include "core/utf8.hpp"
#include "files/utf8_path.hpp"
#include "files/windows/known_folder.hpp"
#include "shell/win32/app_id.hpp"
#include "shell/win32/shortcut/shortcut.hpp"
#include "shell/win32/win32_shell.hpp"

namespace {

constexpr const char* installed_identifier = "com.parvel.desktop";

// A program of the GUI subsystem gets no console. Started with its standard error redirected (a
// pipe, a file, Wine's own terminal), it keeps that; started from a console, its messages go to
// that console.
void keep_standard_error() {
    const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    if (error != nullptr && error != INVALID_HANDLE_VALUE) {
        return;
    }
    if (AttachConsole(ATTACH_PARENT_PROCESS) && std::freopen("CONOUT$", "w", stderr)) {
        std::setvbuf(stderr, nullptr, _IONBF, 0);
    }
}

// The web view's profile: large and of this machine only, so under the local application data
// rather than the roaming data folder the settings are in. Empty when there is no such folder
// (the window then cannot be built, and says so).
std::filesystem::path web_view_data(const std::string& identifier) {
    const auto local = parvel::files::known_folder(FOLDERID_LocalAppData);
    return local ? *local / parvel::files::path_from_utf8(identifier) : std::filesystem::path();
}

} // namespace

int WINAPI WinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, LPSTR /*command_line*/,
                   int /*show*/) {
    keep_standard_error();
    auto args = parvel::command_line_args(__argc, __argv);
    parvel::RunOptions options;
    options.deployment = parvel::build_deployment();
    bool development = false;
#ifdef PARVEL_DEV_MODE
    // The Windows window serves the built-in files only: a development start that asks for a
    // dev server is told so rather than shown the built-in client.
    if (std::ranges::find(args, "--dev-url") != args.end()) {
        std::fputs("parvel: --dev-url is not available in the Windows program; it loads the "
                   "built-in web client only\n",
                   stderr);
        std::fflush(stderr);
        return 2;
    }
    // Development builds: the window against a local service, with the headless host's options,
    // and the web view's developer tools.
    auto start = parvel::take_development_options(std::move(args), options);
    if (!start) {
        std::fprintf(stderr, "parvel: %s\n", start.error().c_str());
        std::fflush(stderr);
        return 2;
    }
    args = std::move(start->args);
    development = start->development;
    options.inspector = true;
#endif
    // A start with development options is an instance of its own: another single-instance key,
    // web view profile and application id, and, unless --data-dir names one, another data folder.
    // Every other start is the installed program.
    const std::string identifier = parvel::instance_identifier(installed_identifier, development);
    if (development) {
        options.data_folder_name = identifier;
    }

    // Before any window: the taskbar groups the windows, and the notifications are shown, under
    // this id. A failure leaves the system's own grouping.
    static_cast<void>(parvel::shell::win32::set_app_user_model_id(identifier));
    // The toasts show only when the Start menu shortcut carries that id too, which the installer
    // cannot write. The shortcut is the installed program's: a development instance leaves it.
    if (auto link = parvel::shell::win32::start_menu_shortcut(); link && !development) {
        if (auto marked = parvel::shell::win32::ensure_shortcut_app_id(
                *link, parvel::utf8::to_wide(identifier));
            !marked) {
            std::fprintf(stderr, "the Start menu shortcut keeps no application id: %s\n",
                         marked.error().c_str());
        }
    }

    parvel::shell::win32::Win32Shell shell({
        .identifier = identifier,
        .launch_args = std::move(args),
        .web_view_data = web_view_data(identifier),
        .developer_tools = options.inspector,
    });
    const int status = parvel::run(shell, options);
    std::fflush(stderr);
    return status;
}
