// The Win32 shell itself: its loop and the tasks posted to it, the clipboard, the message
// dialog's answer, the tray interface, its commands, and the main window where no web view
// engine is installed (as under Wine).

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// The shell headers need the Windows types declared first.
// clang-format off
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>
// clang-format on

#include <gtest/gtest.h>

#include "core/utf8.hpp"
#include "menu/items.hpp"
#include "menu/menus.hpp"
#include "settings/settings.hpp"
#include "shell/win32/dialogs.hpp"
#include "shell/win32/main_window.hpp"
#include "shell/win32/tray.hpp"
#include "shell/win32/web_view.hpp"
#include "shell/win32/win32_shell.hpp"
#include "support/temp_dir.hpp"
#include "window/badge_images.hpp"
#include "windows/shell/dialog_driver.hpp"
#include "windows/shell/helpers.hpp"

namespace parvel::shell::win32 {
namespace {

using Text = std::expected<std::string, std::string>;

// A shell of this test's own: its single-instance key never meets another test's.
Win32ShellOptions shell_options(const std::filesystem::path& data = {}) {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    return {.identifier = "com.parvel.desktop.test." + std::to_string(GetCurrentProcessId()) + "." +
                          test->name(),
            .launch_args = {"--hidden"},
            .web_view_data = data};
}

TEST(WindowsShell, TasksFromOtherThreadsKeepTheirOrderAndExitEndsTheLoop) {
    Win32Shell shell(shell_options());
    constexpr int threads = 4;
    constexpr int per_thread = 400;
    std::vector<std::vector<int>> seen(threads);
    int ran = 0;
    bool off_main = false;
    const DWORD main_thread = GetCurrentThreadId();
    std::vector<std::jthread> workers;
    auto status = shell.run([&]() -> Status {
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back([&, t] {
                for (int i = 0; i < per_thread; ++i) {
                    shell.post([&, t, i] {
                        off_main = off_main || GetCurrentThreadId() != main_thread;
                        seen[static_cast<std::size_t>(t)].push_back(i);
                        if (++ran == threads * per_thread) {
                            shell.exit(7);
                        }
                    });
                }
            });
        }
        return {};
    });
    workers.clear();
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(*status, 7);
    EXPECT_FALSE(off_main);
    std::vector<int> in_order(per_thread);
    for (int i = 0; i < per_thread; ++i) {
        in_order[static_cast<std::size_t>(i)] = i;
    }
    for (int t = 0; t < threads; ++t) {
        EXPECT_EQ(seen[static_cast<std::size_t>(t)], in_order) << "thread " << t;
    }
}

TEST(WindowsShell, AnExitAskedBeforeTheLoopIsNotLost) {
    {
        // Before run, from another thread; the first code asked for is the one answered.
        Win32Shell shell(shell_options());
        std::jthread([&shell] { shell.exit(5); }).join();
        shell.exit(9);
        auto status = shell.run([] { return Status{}; });
        ASSERT_TRUE(status) << status.error();
        EXPECT_EQ(*status, 5);
    }
    {
        // During setup.
        Win32Shell shell(shell_options());
        auto status = shell.run([&shell] {
            shell.exit(3);
            return Status{};
        });
        ASSERT_TRUE(status) << status.error();
        EXPECT_EQ(*status, 3);
    }
}

TEST(WindowsShell, ASetupErrorIsAnsweredWithoutTheLoop) {
    Win32Shell shell(shell_options());
    bool ran = false;
    auto status = shell.run([&] {
        shell.post([&ran] { ran = true; });
        return Status(std::unexpected("the settings are broken"));
    });
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error(), "the settings are broken");
    EXPECT_FALSE(ran);
}

// The clipboard's Unicode text as another program reads it.
std::optional<std::wstring> clipboard_units() {
    if (!OpenClipboard(nullptr)) {
        return std::nullopt;
    }
    std::optional<std::wstring> out;
    if (HANDLE memory = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* text = static_cast<const wchar_t*>(GlobalLock(memory))) {
            out = text;
            GlobalUnlock(memory);
        }
    }
    CloseClipboard();
    return out;
}

Text read_through(Win32Shell& shell) {
    std::optional<Text> answer;
    shell.read_clipboard([&answer](Text text) { answer = std::move(text); });
    // Answered from the loop, not inside the call.
    EXPECT_FALSE(answer);
    EXPECT_TRUE(test::pump_until([&] { return answer.has_value(); }));
    return answer.value_or(std::unexpected("no answer"));
}

TEST(WindowsShell, ClipboardTextRoundTrips) {
    Win32Shell shell(shell_options());
    const std::string cases[] = {
        "plain text",
        "Привет, мир — «ёлка» \xF0\x9F\x98\x80",
        "two\r\nlines\tand a tab",
        "",
    };
    for (const std::string& text : cases) {
        ASSERT_TRUE(shell.write_clipboard(text)) << text;
        // Another program sees the same UTF-16 text.
        EXPECT_EQ(clipboard_units(), utf8::to_wide(text)) << text;
        EXPECT_EQ(read_through(shell), Text(text)) << text;
    }
}

TEST(WindowsShell, AClipboardWithoutTextIsRefused) {
    Win32Shell shell(shell_options());
    ASSERT_TRUE(shell.write_clipboard("something first"));
    // A 1x1 image, and nothing else, from a window of another owner.
    HWND owner = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(owner, nullptr);
    ASSERT_TRUE(OpenClipboard(owner));
    ASSERT_TRUE(EmptyClipboard());
    HGLOBAL image = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(BITMAPINFOHEADER) + 4);
    auto* header = static_cast<BITMAPINFOHEADER*>(GlobalLock(image));
    header->biSize = sizeof(BITMAPINFOHEADER);
    header->biWidth = 1;
    header->biHeight = 1;
    header->biPlanes = 1;
    header->biBitCount = 32;
    GlobalUnlock(image);
    EXPECT_NE(SetClipboardData(CF_DIB, image), nullptr);
    CloseClipboard();
    EXPECT_EQ(read_through(shell), Text(std::unexpected("the clipboard holds no text")));
    DestroyWindow(owner);
}

TEST(WindowsShell, MessageDialogAnswersAfterItCloses) {
    Win32Shell shell(shell_options());
    std::optional<bool> answer;
    test::DialogDriver driver(L"Parvel stays connected", [](HWND dialog, const test::SeenDialog&) {
        PostMessageW(dialog, TDM_CLICK_BUTTON, accept_button, 0);
    });
    shell.show_message_dialog({"Parvel stays connected", "The window is closed.", "OK", ""},
                              [&answer](bool accepted) { answer = accepted; });
    // Shown from the loop, answered after it closes.
    EXPECT_FALSE(answer);
    EXPECT_TRUE(test::pump_until([&] { return answer.has_value(); }, std::chrono::seconds(30)));
    EXPECT_EQ(answer, true);
    EXPECT_TRUE(driver.seen().found);
}

TEST(WindowsShell, TrayReportsLeftClicksAndKeepsItsMenu) {
    Win32Shell shell(shell_options());
    std::vector<TrayClick> clicks;
    shell.set_handlers({.tray_click = [&clicks](TrayClick click) { clicks.push_back(click); }});
    EXPECT_EQ(shell.tray(), nullptr);
    const TrayOptions options{.id = "main",
                              .icon = window::tray_image(false),
                              .tooltip = "Parvel",
                              .menu = menu::tray_menu(texts_for(Language::en), false)};
    auto made = shell.create_tray(options);
    ASSERT_TRUE(made) << made.error();
    EXPECT_EQ(shell.tray(), *made);
    EXPECT_TRUE((*made)->shown());
    auto second = shell.create_tray(options);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), "the tray icon main exists already");

    auto* tray = dynamic_cast<Win32Tray*>(*made);
    ASSERT_NE(tray, nullptr);
    // A left click, released (the notification area's select), and the keyboard's.
    SendMessageW(tray->window(), TrayIcon::callback_message, 0,
                 MAKELPARAM(NIN_SELECT, TrayIcon::icon_id));
    SendMessageW(tray->window(), TrayIcon::callback_message, 0,
                 MAKELPARAM(NIN_KEYSELECT, TrayIcon::icon_id));
    ASSERT_EQ(clicks.size(), 2u);
    for (const TrayClick& click : clicks) {
        EXPECT_EQ(click.button, MouseButton::left);
        EXPECT_EQ(click.state, ButtonState::released);
    }

    // The check mark follows set_checked; a new menu replaces the entries whole.
    auto quiet = [tray] {
        for (const auto& entry : tray->entries().entries) {
            if (entry.text == "Do Not Disturb" || entry.text == "Не беспокоить") {
                return std::optional<bool>(entry.checked);
            }
        }
        return std::optional<bool>();
    };
    EXPECT_EQ(quiet(), false);
    EXPECT_TRUE((*made)->set_checked("quiet", true));
    EXPECT_EQ(quiet(), true);
    auto unknown = (*made)->set_checked("loud", true);
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error(), "the tray menu has no check item \"loud\"");
    EXPECT_TRUE((*made)->set_menu(menu::tray_menu(texts_for(Language::ru), true)));
    EXPECT_EQ(tray->entries().entries.front().text, "Открыть");
    EXPECT_EQ(tray->entries().item_for(3), "quit");
    EXPECT_EQ(quiet(), true);
    EXPECT_TRUE((*made)->set_icon(window::tray_image(true)));
    EXPECT_FALSE((*made)->set_icon(Image{"broken", 2, 2, {}}));
}

TEST(WindowsShell, EventListenersAreThePageBridges) {
    Win32Shell shell(shell_options());
    EXPECT_EQ(shell.listen("desktop", 4), 1u);
    EXPECT_EQ(shell.listen("desktop", 5), 2u);
}

TEST(WindowsShell, WithoutTheWebViewRuntimeTheMainWindowFailsWithTheWebViewsError) {
    testing::TempDir data;
    // What the web view itself answers on this system.
    HWND parent = CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
                                  nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(parent, nullptr);
    auto direct = create_web_view(parent, test::frame_options(), data.path(), {});
    DestroyWindow(parent);
    if (direct) {
        GTEST_SKIP() << "a web view runtime is installed here";
    }

    Win32Shell shell(shell_options(data.path()));
    ASSERT_TRUE(shell.set_app_menu(menu::app_menu(texts_for(Language::en), false)));
    auto window = shell.create_main_window(test::frame_options());
    ASSERT_FALSE(window);
    EXPECT_EQ(window.error(), direct.error());
    EXPECT_EQ(shell.main_window(), nullptr);
    // The frame made for the view is gone with it.
    EXPECT_EQ(FindWindowW(L"ParvelMainWindow", nullptr), nullptr);

    WindowOptions second = test::frame_options();
    second.label = "second";
    auto other = shell.create_main_window(second);
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error(), "only the window main can be built, not second");

    Win32Shell nowhere(shell_options());
    auto homeless = nowhere.create_main_window(test::frame_options());
    ASSERT_FALSE(homeless);
    EXPECT_EQ(homeless.error(), "the web view has no folder for its data");
}

// A web view of the test's own in the main window: it keeps the events the shell gave it and what
// the shell asked of it.
struct ViewRecord {
    WebViewEvents events;
    std::vector<std::string> calls;
    // Each document script with the number of calls made before it.
    std::vector<std::pair<std::string, std::size_t>> document_scripts;
    bool visible = true;
    std::optional<bool> developer_tools;
};

class RecordingView final : public WebView {
public:
    explicit RecordingView(std::shared_ptr<ViewRecord> record) : record_(std::move(record)) {}
    void set_bounds(const RECT&) override {}
    void navigate(const std::string& url) override { record_->calls.push_back("navigate " + url); }
    void reload() override { record_->calls.emplace_back("reload"); }
    Status set_zoom(double) override { return {}; }
    void add_document_script(std::string script) override {
        record_->document_scripts.push_back({std::move(script), record_->calls.size()});
    }
    void run_script(std::string) override {}
    void set_visible(bool visible) override { record_->visible = visible; }
    void focus() override {}
    void set_developer_tools(bool enabled) override { record_->developer_tools = enabled; }
    Status open_developer_tools() override {
        record_->calls.emplace_back("open developer tools");
        return {};
    }
    [[nodiscard]] std::string uri() const override { return {}; }

private:
    std::shared_ptr<ViewRecord> record_;
};

// The shell's web views are recording views, each record kept in `views` in the order made.
auto recording_views(std::vector<std::shared_ptr<ViewRecord>>& views) {
    return [&views](HWND, const WindowOptions&, const std::filesystem::path&,
                    WebViewEvents events) -> std::expected<std::unique_ptr<WebView>, std::string> {
        auto record = std::make_shared<ViewRecord>();
        record->events = std::move(events);
        views.push_back(record);
        return std::make_unique<RecordingView>(record);
    };
}

// The page's process ends: the page loads again; the browser's: a new view loads it; the third
// end within a minute: the window shows why instead of loading it again, until the View menu's
// reload asks for a new view.
TEST(WindowsShell, AnEndedPageLoadsAgainUntilItKeepsEnding) {
    testing::TempDir data;
    std::vector<std::shared_ptr<ViewRecord>> views;
    Win32ShellOptions options = shell_options(data.path());
    options.make_web_view = recording_views(views);
    Win32Shell shell(options);
    // The message is the application's text, in the language it shows, which need not be the
    // system's.
    const Language system = language_from_preferences(system_ui_languages());
    const Texts& shown = texts_for(system == Language::en ? Language::ru : Language::en);
    shell.set_handlers({.texts = [&shown] {
        return ShellTexts{.web_process_ended = std::string(shown.web_process_ended),
                          .web_process_gave_up = std::string(shown.web_process_gave_up)};
    }});
    const std::string entry = "navigate https://app.localhost/index.html";
    const std::string gave_up(shown.web_process_gave_up);
    using Calls = std::vector<std::string>;
    MainWindow* frame = nullptr;
    // Each step runs after the shell took the end the one before reported.
    std::vector<std::function<void()>> steps = {
        [&] { views.at(0)->events.process_ended(false, "the web view's page process ended"); },
        [&] {
            EXPECT_EQ(views.size(), 1u);
            EXPECT_EQ(views.at(0)->calls, (Calls{entry, "reload"}));
            views.at(0)->events.process_ended(true, "the web view's browser process ended");
        },
        [&] {
            ASSERT_EQ(views.size(), 2u) << "the engine went: a new view";
            EXPECT_EQ(views.at(1)->calls, (Calls{entry}));
            EXPECT_EQ(frame->message(), "");
            views.at(1)->events.process_ended(false, "the web view's page does not respond");
        },
        [&] {
            EXPECT_EQ(views.size(), 2u) << "the third end in a minute: no more loads";
            EXPECT_EQ(views.at(1)->calls, (Calls{entry}));
            EXPECT_EQ(frame->message(), gave_up);
            EXPECT_FALSE(views.at(1)->visible) << "the message in place of the view";
            EXPECT_EQ(frame->is_visible(), true) << "the window shows the message";
            views.at(1)->events.process_ended(false, "the web view's page process ended");
        },
        [&] {
            EXPECT_EQ(views.size(), 2u);
            EXPECT_EQ(views.at(1)->calls, (Calls{entry})) << "given up: ends are let be";
            frame->reload(); // the View menu's reload
            ASSERT_EQ(views.size(), 3u) << "reload after giving up: a new view";
            EXPECT_EQ(views.at(2)->calls, (Calls{entry}));
            EXPECT_EQ(frame->message(), "");
            frame->reload();
            EXPECT_EQ(views.at(2)->calls, (Calls{entry, "reload"})) << "and reloads as before";
            // Every view took the bridge's runtime for its documents before its first page.
            for (const auto& view : views) {
                ASSERT_EQ(view->document_scripts.size(), 1u);
                EXPECT_EQ(view->document_scripts[0].second, 0u);
                EXPECT_TRUE(view->document_scripts[0].first.starts_with(
                    "if (location.origin === \"https://app.localhost\") {"));
            }
        },
    };
    std::size_t next = 0;
    std::function<void()> run_next = [&] {
        if (next == steps.size() || ::testing::Test::HasFatalFailure()) {
            shell.exit(0);
            return;
        }
        steps.at(next++)();
        shell.post(run_next);
    };
    auto status = shell.run([&]() -> Status {
        auto window = shell.create_main_window(test::frame_options());
        if (!window) {
            return std::unexpected(window.error());
        }
        frame = dynamic_cast<MainWindow*>(*window);
        if (frame == nullptr) {
            return std::unexpected("the main window is not the Win32 frame");
        }
        shell.post(run_next);
        return {};
    });
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(next, steps.size()) << "every step ran";
}

// A development build's window: the view's developer tools on, and the View menu's item and its
// F12 open them, also when the key went down in the page. Any other build: tools off, no item, and
// F12 is the page's.
TEST(WindowsShell, DeveloperToolsOnlyWhereTheBuildHasThem) {
    for (const bool development : {true, false}) {
        SCOPED_TRACE(development ? "development build" : "other build");
        testing::TempDir data;
        std::vector<std::shared_ptr<ViewRecord>> views;
        Win32ShellOptions options = shell_options(data.path());
        options.developer_tools = development;
        options.make_web_view = recording_views(views);
        Win32Shell shell(options);
        shell.set_handlers({.menu_event = [&shell](std::string_view item) {
            if (item == menu::inspector_item) {
                EXPECT_TRUE(shell.main_window()->show_inspector());
            }
        }});
        bool f12_taken = false;
        auto status = shell.run([&]() -> Status {
            auto window = shell.create_main_window(test::frame_options());
            if (!window) {
                return std::unexpected(window.error());
            }
            if (auto set =
                    shell.set_app_menu(menu::app_menu(texts_for(Language::en), false, development));
                !set) {
                return set;
            }
            auto* frame = dynamic_cast<MainWindow*>(*window);
            if (frame == nullptr) {
                return std::unexpected("the main window is not the Win32 frame");
            }
            shell.post([&shell, &f12_taken, frame] {
                f12_taken = frame->take_key(VK_F12, false, false, false);
                shell.exit(0);
            });
            return {};
        });
        ASSERT_TRUE(status) << status.error();
        ASSERT_EQ(views.size(), 1u);
        EXPECT_EQ(views[0]->developer_tools, std::optional<bool>(development));
        EXPECT_EQ(f12_taken, development);
        const bool opened =
            std::ranges::find(views[0]->calls, "open developer tools") != views[0]->calls.end();
        EXPECT_EQ(opened, development);
    }
}

} // namespace
} // namespace parvel::shell::win32
