#include "shell/win32/win32_shell.hpp"

#include <chrono>
#include <cstdio>
#include <objbase.h>

#include "core/failure_text.hpp"
#include "core/utf8.hpp"
#include "shell/asset_scheme.hpp"
#include "shell/page_rules.hpp"
#include "shell/win32/clipboard.hpp"
#include "shell/win32/dialogs.hpp"
#include "shell/win32/main_window.hpp"
#include "shell/win32/menu_bar.hpp"
#include "shell/win32/single_instance.hpp"
#include "shell/win32/tray.hpp"
#include "shell/win32/web_view.hpp"

namespace parvel::shell::win32 {
namespace {

constexpr const wchar_t* messages_class = L"ParvelShellMessages";
// Posted to the message window while tasks wait; one at a time.
constexpr UINT drain_message = WM_APP + 1;

std::string current_folder() {
    const DWORD length = GetCurrentDirectoryW(0, nullptr);
    if (length == 0) {
        return {};
    }
    std::wstring folder(length, L'\0');
    const DWORD written = GetCurrentDirectoryW(length, folder.data());
    folder.resize(written < length ? written : 0);
    return utf8::from_wide(folder);
}

} // namespace

Win32Shell::Win32Shell(Win32ShellOptions options)
    : options_(std::move(options)),
      core_(options_.launch_args, [this](std::string_view url) { return page_.is_local_uri(url); }),
      tasks_([this] {
          if (messages_) {
              PostMessageW(messages_, drain_message, 0, 0);
          }
      }),
      page_({.origin = std::string(host_origin),
             .run_script =
                 [this](std::string script) {
                     if (window_ && window_->web_view()) {
                         window_->web_view()->run_script(std::move(script));
                     }
                 },
             .post = [this](std::move_only_function<void()> task) { post(std::move(task)); }}) {
    if (FAILED(com_.result())) {
        // The web view and the dialogs will say what they cannot do without it.
        std::fprintf(stderr, "%s\n", hresult_failed("CoInitializeEx", com_.result()).c_str());
    }

    WNDCLASSEXW registration{};
    registration.cbSize = sizeof registration;
    registration.lpfnWndProc = &message_procedure;
    registration.hInstance = GetModuleHandleW(nullptr);
    registration.lpszClassName = messages_class;
    if (!RegisterClassExW(&registration) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        messages_error_ = call_failed("RegisterClassExW", GetLastError());
        return;
    }
    messages_ = CreateWindowExW(0, messages_class, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
    if (!messages_) {
        messages_error_ = call_failed("CreateWindowExW", GetLastError());
        return;
    }
    SetWindowLongPtrW(messages_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

Win32Shell::~Win32Shell() {
    tray_.reset();
    window_.reset();
    instance_.reset();
    if (messages_) {
        SetWindowLongPtrW(messages_, GWLP_USERDATA, 0);
        DestroyWindow(std::exchange(messages_, nullptr));
    }
    // Tasks never run are dropped here at the latest, while the shell still exists.
    (void)drop_pending();
}

bool Win32Shell::drop_pending() {
    return tasks_.drop_all();
}

LRESULT CALLBACK Win32Shell::message_procedure(HWND window, UINT message, WPARAM wparam,
                                               LPARAM lparam) {
    auto* shell = reinterpret_cast<Win32Shell*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (shell && message == drain_message) {
        shell->drain_tasks();
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

void Win32Shell::set_handlers(Handlers handlers) {
    core_.set_handlers(std::move(handlers));
    page_.set_invoke(core_.handlers().invoke);
}

std::optional<int> Win32Shell::hand_over_if_running() {
    instance_ = std::make_unique<SingleInstance>(options_.identifier);
    if (!instance_->is_primary()) {
        auto handed = instance_->hand_over({options_.launch_args, current_folder()});
        if (!handed) {
            std::fprintf(stderr, "the running instance was not reached: %s\n",
                         handed.error().c_str());
            return 1;
        }
        if (*handed == SingleInstance::HandOver::delivered) {
            return 0;
        }
        // The other instance ended meanwhile: this one runs instead.
    }
    auto listening = instance_->listen([this](std::vector<std::string> args, std::string cwd) {
        core_.handlers().second_launch(std::move(args), std::move(cwd));
    });
    if (!listening) {
        std::fprintf(stderr, "this instance will not receive later launches: %s\n",
                     listening.error().c_str());
    }
    return std::nullopt;
}

std::expected<int, std::string> Win32Shell::run(std::move_only_function<Status()> setup) {
    if (!messages_) {
        return std::unexpected("the shell's message window is not made: " + messages_error_);
    }
    if (auto status = setup(); !status) {
        return std::unexpected(status.error());
    }
    MSG message{};
    for (;;) {
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == 0) {
            break;
        }
        if (got == -1) {
            std::fprintf(stderr, "%s\n", call_failed("GetMessageW", GetLastError()).c_str());
            break;
        }
        if (window_ && window_->translate_accelerator(message)) {
            continue;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    save_geometry_at_quit(window_.get());
    return tasks_.exit_code().value_or(0);
}

void Win32Shell::exit(int code) {
    tasks_.set_exit_code(code);
    // Through the task queue, so that an exit asked for before the loop runs is not lost.
    post([] { PostQuitMessage(0); });
}

void Win32Shell::post(std::move_only_function<void()> task) {
    tasks_.post(std::move(task));
}

void Win32Shell::drain_tasks() {
    // The tasks there are now; those posted meanwhile come with a message of their own. Taken one
    // at a time from the queue: a task that runs a dialog runs the loop inside it, and the tasks
    // that loop drains must still come in the order posted.
    const std::size_t count = tasks_.start_drain();
    for (std::size_t i = 0; i < count; ++i) {
        Task task = tasks_.take_one();
        if (!task) {
            break;
        }
        task();
    }
}

Window* Win32Shell::main_window() {
    return window_.get();
}

std::expected<Window*, std::string> Win32Shell::create_main_window(const WindowOptions& options) {
    if (auto allowed = check_new_main_window(window_.get(), options); !allowed) {
        return std::unexpected(allowed.error());
    }
    if (options_.web_view_data.empty()) {
        return std::unexpected("the web view has no folder for its data");
    }
    std::optional<MenuBar> bar;
    if (app_menu_) {
        auto built = MenuBar::build(*app_menu_);
        if (!built) {
            return std::unexpected(built.error());
        }
        bar = std::move(*built);
    }
    auto window = MainWindow::create(
        options, std::move(bar),
        {.window_event = [this](WindowEvent event) { core_.handlers().window_event(event); },
         .menu_item = [this](std::string_view id) { core_.handlers().menu_event(id); },
         .reload = [this] { reload_main_window(); }});
    if (!window) {
        return std::unexpected(window.error());
    }
    window_options_ = options;
    page_.set_content_security_policy(options.content_security_policy);
    if (auto opened = open_web_view(window->get()); !opened) {
        return std::unexpected(opened.error());
    }
    window_ = std::move(*window);
    if (options.visible) {
        window_->show();
    }
    return window_.get();
}

WebViewEvents Win32Shell::web_view_events(MainWindow* frame) {
    return {
        .page_load =
            [this](PageLoad phase, std::string_view url) {
                page_.set_page_uri(std::string(url));
                if (phase == PageLoad::started) {
                    // Listeners and undelivered raw messages belong to the page going away.
                    page_.page_load_started();
                }
                core_.handlers().page_load(phase, url);
            },
        .navigation = [this](std::string_view url) { return core_.handlers().navigation(url); },
        .new_window = [this](std::string_view url) { core_.handlers().new_window(url); },
        .download_started =
            [this](const std::filesystem::path& proposed) {
                return core_.handlers().download_started(proposed);
            },
        .serve =
            [this](PageRequest request, std::move_only_function<void(PageResponse)> respond) {
                page_.serve(std::move(request), std::move(respond));
            },
        .accelerator = [frame](unsigned key, bool control, bool shift,
                               bool alt) { return frame->take_key(key, control, shift, alt); },
        // Posted: the view that reports the end may be the one a new view replaces.
        .process_ended =
            [this](bool browser, std::string reason) {
                post([this, browser, reason = std::move(reason)] {
                    web_view_ended(browser, reason);
                });
            },
        .failed =
            [](const std::string& reason) {
                std::fprintf(stderr, "the web view stopped: %s\n", reason.c_str());
            },
    };
}

Status Win32Shell::open_web_view(MainWindow* frame) {
    auto events = web_view_events(frame);
    auto view = options_.make_web_view
                    ? options_.make_web_view(frame->handle(), window_options_,
                                             options_.web_view_data, std::move(events))
                    : create_web_view(frame->handle(), window_options_, options_.web_view_data,
                                      std::move(events));
    if (!view) {
        return std::unexpected(view.error());
    }
    (*view)->set_developer_tools(options_.developer_tools);
    frame->set_web_view(std::move(*view));
    // The bridge's runtime, in every document before the page's own scripts.
    if (auto runtime = page_.runtime_script(); !runtime.empty()) {
        frame->web_view()->add_document_script(std::move(runtime));
    }
    frame->web_view()->navigate(entry_url(host_origin, window_options_.url));
    return {};
}

void Win32Shell::web_view_ended(bool browser, const std::string& reason) {
    if (!window_ || gave_up_) {
        return;
    }
    const ShellTexts texts = core_.handlers().texts();
    if (web_view_ends_.on_end(std::chrono::steady_clock::now()) ==
        WebProcessEnds::Action::give_up) {
        // The page keeps going away: the window says so rather than loading it again and again.
        std::fprintf(stderr, "the web view stopped: %s\n", reason.c_str());
        gave_up_ = true;
        window_->show_message(texts.web_process_gave_up);
        window_->show();
        window_->unminimize();
        return;
    }
    std::fprintf(stderr, "%s (%s)\n",
                 texts.web_process_ended.empty() ? "the web process ended"
                                                 : texts.web_process_ended.c_str(),
                 reason.c_str());
    if (!browser) {
        // The page's process starts again with the reload, whose page load resets the page's
        // state as every load does.
        window_->reload_page();
        return;
    }
    // The engine is gone with its browser process: a new one, at the entry page.
    if (auto opened = open_web_view(window_.get()); !opened) {
        std::fprintf(stderr, "the web view stopped: %s\n", opened.error().c_str());
        gave_up_ = true;
        window_->show_message(texts.web_process_gave_up);
    }
}

void Win32Shell::reload_main_window() {
    if (!window_) {
        return;
    }
    if (!gave_up_) {
        window_->reload_page();
        return;
    }
    // A new view: whichever process went, the old one cannot be trusted to come back.
    gave_up_ = false;
    window_->clear_message();
    if (auto opened = open_web_view(window_.get()); !opened) {
        std::fprintf(stderr, "the web view stopped: %s\n", opened.error().c_str());
        gave_up_ = true;
        window_->show_message(core_.handlers().texts().web_process_gave_up);
    }
}

HWND Win32Shell::dialog_owner() const {
    return window_ ? window_->handle() : nullptr;
}

void Win32Shell::show_message_dialog(const MessageDialog& dialog,
                                     std::move_only_function<void(bool)> answer) {
    // Shown from the loop rather than inside the caller: the dialog's own loop runs until it
    // closes. The answer comes after that, as a task of its own.
    post([this, dialog, answer = std::move(answer)]() mutable {
        const bool accepted = run_message_dialog(dialog_owner(), dialog);
        post([answer = std::move(answer), accepted]() mutable { answer(accepted); });
    });
}

void Win32Shell::show_save_dialog(const std::string& name,
                                  std::move_only_function<void(SaveAnswer)> answer) {
    post([this, name, answer = std::move(answer)]() mutable {
        SaveAnswer chosen = run_save_dialog(dialog_owner(), name);
        post([answer = std::move(answer), chosen = std::move(chosen)]() mutable {
            answer(std::move(chosen));
        });
    });
}

Status Win32Shell::set_app_menu(const Menu& menu) {
    auto bar = MenuBar::build(menu);
    if (!bar) {
        return std::unexpected(bar.error());
    }
    app_menu_ = menu;
    if (window_) {
        window_->set_menu_bar(std::move(*bar));
    }
    return {};
}

std::expected<Tray*, std::string> Win32Shell::create_tray(const TrayOptions& options) {
    if (auto allowed = check_new_tray(tray_.get(), options); !allowed) {
        return std::unexpected(allowed.error());
    }
    auto tray = Win32Tray::create(
        options, {.click = [this](TrayClick click) { core_.handlers().tray_click(click); },
                  .chosen = [this](std::string_view item) { core_.handlers().menu_event(item); }});
    if (!tray) {
        return std::unexpected(tray.error());
    }
    tray_ = std::move(*tray);
    return tray_.get();
}

Tray* Win32Shell::tray() {
    return tray_.get();
}

void Win32Shell::read_clipboard(
    std::move_only_function<void(std::expected<std::string, std::string>)> answer) {
    // Answered from the loop, never inside the caller's own step.
    post([answer = std::move(answer), text = read_clipboard_text(messages_)]() mutable {
        answer(std::move(text));
    });
}

Status Win32Shell::write_clipboard(std::string_view text) {
    return write_clipboard_text(messages_, text);
}

} // namespace parvel::shell::win32
