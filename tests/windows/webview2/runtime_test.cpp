// The runtime lookup and the start of the web view on this machine's own registry and folders:
// each case lays out a runtime the way an installer would (the updater's keys, the version folders
// under Program Files (x86) or the local application-data folder, the environment) and expects
// the right client library, or a start failure with a text that says what to do. The cases run in
// a Wine prefix of their own, whose machine keys and folders they may write.

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <windows.h>

// clang-format off
#include <knownfolders.h>
#include <shlobj.h>
// clang-format on

#include <gtest/gtest.h>

#include "core/utf8.hpp"
#include "fake_runtime_client.hpp"
#include "shell/win32/web_view.hpp"
#include "shell/win32/webview2/runtime.hpp"

namespace parvel::shell::win32 {
namespace {

namespace fs = std::filesystem;
using webview2::Channel;

constexpr wchar_t machine_root[] = L"SOFTWARE\\WOW6432Node\\Microsoft\\EdgeUpdate";
constexpr wchar_t user_root[] = L"Software\\Microsoft\\EdgeUpdate";

fs::path known_folder(const KNOWNFOLDERID& id) {
    wchar_t* path = nullptr;
    EXPECT_EQ(::SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path), S_OK);
    fs::path folder = path == nullptr ? fs::path() : fs::path(path);
    ::CoTaskMemFree(path);
    return folder;
}

fs::path program_folder() {
    wchar_t path[MAX_PATH] = {};
    EXPECT_GT(::GetModuleFileNameW(nullptr, path, MAX_PATH), 0u);
    return fs::path(path).parent_path();
}

std::wstring channel_key(const wchar_t* root, const wchar_t* kind, Channel channel) {
    return std::wstring(root) + L"\\" + kind + L"\\" + utf8::to_wide(webview2::channel_id(channel));
}

std::string text(const fs::path& path) {
    return utf8::from_wide(path.wstring());
}

// The stand-in client library, built beside the tests.
fs::path fake_client() {
    return program_folder() / "fake_runtime_client.dll";
}

// Public: the cases' layouts take the fixture as an argument.
class WebView2Runtime : public ::testing::Test {
public:
    void SetUp() override {
        program_files_ = known_folder(FOLDERID_ProgramFilesX86);
        local_ = known_folder(FOLDERID_LocalAppData);
        ASSERT_FALSE(program_files_.empty());
        ASSERT_FALSE(local_.empty());
        clean();
        window_ = ::CreateWindowExW(0, L"STATIC", nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                    nullptr, nullptr);
        ASSERT_NE(window_, nullptr);
    }
    void TearDown() override {
        if (window_ != nullptr) {
            ::DestroyWindow(window_);
        }
        clean();
    }

    // Nothing of a runtime left: keys, folders and the environment's overrides.
    void clean() {
        ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, machine_root);
        ::RegDeleteTreeW(HKEY_CURRENT_USER, user_root);
        std::error_code ignored;
        for (const fs::path& base : {program_files_, local_}) {
            for (const char* folder : {"EdgeWebView", "Edge Beta", "Edge Dev", "Edge SxS"}) {
                fs::remove_all(base / "Microsoft" / folder, ignored);
            }
        }
        fs::remove_all(program_folder() / "WebView2Runtime", ignored);
        fs::remove_all(fixed_folder(), ignored);
        ::SetEnvironmentVariableW(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", nullptr);
        ::SetEnvironmentVariableW(L"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE", nullptr);
    }

    static void set(HKEY root, const std::wstring& key, const wchar_t* name,
                    const std::wstring& value) {
        ASSERT_EQ(::RegSetKeyValueW(root, key.c_str(), name, REG_SZ, value.c_str(),
                                    static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
    }
    // The updater's client key of a channel.
    static void client(bool machine, Channel channel, const std::wstring& pv,
                       const std::optional<fs::path>& location) {
        const HKEY root = machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
        const std::wstring key =
            channel_key(machine ? machine_root : user_root, L"Clients", channel);
        set(root, key, L"pv", pv);
        if (location) {
            set(root, key, L"location", location->wstring());
        }
    }
    static void client_state(bool machine, Channel channel, const std::wstring& pv,
                             const fs::path& folder) {
        const HKEY root = machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
        const std::wstring key =
            channel_key(machine ? machine_root : user_root, L"ClientState", channel);
        set(root, key, L"pv", pv);
        set(root, key, L"EBWebView", folder.wstring());
    }

    // A channel's default install folder (the one holding the version folders).
    [[nodiscard]] fs::path install_folder(bool machine, Channel channel) const {
        return (machine ? program_files_ : local_) /
               utf8::to_wide(webview2::channel_folder(channel));
    }
    [[nodiscard]] static fs::path fixed_folder() {
        return fs::temp_directory_path() / "parvel-fixed-webview2";
    }
    static fs::path library_in(const fs::path& folder) {
        return folder / "EBWebView" / "x64" / "EmbeddedBrowserWebView.dll";
    }
    // The client library in a runtime's folder: the stand-in, or a file that only has its name.
    static fs::path put_library(const fs::path& folder, bool loadable = false) {
        const fs::path library = library_in(folder);
        fs::create_directories(library.parent_path());
        if (loadable) {
            fs::copy_file(fake_client(), library, fs::copy_options::overwrite_existing);
        } else {
            std::ofstream(library) << "a library";
        }
        return library;
    }

    [[nodiscard]] std::string start_error(const fs::path& profile = {}) const {
        bool called = false;
        WebViewEvents events;
        events.failed = [&called](std::string) { called = true; };
        events.page_load = [&called](PageLoad, std::string_view) { called = true; };
        WindowOptions options;
        options.browser_args = "--disable-features=A --autoplay-policy=no-user-gesture-required";
        auto view = create_web_view(window_, options, profile, events);
        EXPECT_FALSE(called) << "a start that fails at once reports nothing later";
        return view ? std::string("(started)") : view.error();
    }

    fs::path program_files_;
    fs::path local_;
    HWND window_ = nullptr;
};

TEST_F(WebView2Runtime, EachRecordedRuntimeIsFoundWhereItsLibraryIs) {
    const std::wstring v120 = L"120.0.2210.91";
    const std::wstring v121 = L"121.0.2277.4";
    struct Case {
        const char* name;
        std::function<fs::path(WebView2Runtime&)> layout; // answers the library expected
    };
    const Case cases[] = {
        {"machine-wide",
         [&](WebView2Runtime& t) {
             const fs::path base = t.install_folder(true, Channel::stable);
             client(true, Channel::stable, v120, base);
             return put_library(base / v120);
         }},
        {"per user",
         [&](WebView2Runtime& t) {
             const fs::path base = t.install_folder(false, Channel::stable);
             client(false, Channel::stable, v121, base);
             return put_library(base / v121);
         }},
        {"the machine's before the user's",
         [&](WebView2Runtime& t) {
             client(false, Channel::stable, v121, t.install_folder(false, Channel::stable));
             put_library(t.install_folder(false, Channel::stable) / v121);
             client(true, Channel::stable, v120, t.install_folder(true, Channel::stable));
             return put_library(t.install_folder(true, Channel::stable) / v120);
         }},
        {"Beta, machine-wide",
         [&](WebView2Runtime& t) {
             client(true, Channel::beta, v121, t.install_folder(true, Channel::beta));
             return put_library(t.install_folder(true, Channel::beta) / v121);
         }},
        {"Dev, per user",
         [&](WebView2Runtime& t) {
             client(false, Channel::dev, v121, t.install_folder(false, Channel::dev));
             return put_library(t.install_folder(false, Channel::dev) / v121);
         }},
        {"Canary, per user",
         [&](WebView2Runtime& t) {
             client(false, Channel::canary, v121, t.install_folder(false, Channel::canary));
             return put_library(t.install_folder(false, Channel::canary) / v121);
         }},
        {"the stable runtime before Beta",
         [&](WebView2Runtime& t) {
             client(true, Channel::beta, v121, t.install_folder(true, Channel::beta));
             put_library(t.install_folder(true, Channel::beta) / v121);
             client(false, Channel::stable, v120, t.install_folder(false, Channel::stable));
             return put_library(t.install_folder(false, Channel::stable) / v120);
         }},
        {"the client-state key only",
         [&](WebView2Runtime& t) {
             const fs::path folder = t.local_ / "Runtimes" / v121;
             client_state(false, Channel::stable, v121, folder);
             return put_library(folder);
         }},
        {"no location: the default folder",
         [&](WebView2Runtime& t) {
             client(true, Channel::stable, v120, std::nullopt);
             return put_library(t.install_folder(true, Channel::stable) / v120);
         }},
        {"the preference reverses the channels",
         [&](WebView2Runtime& t) {
             client(true, Channel::stable, v120, t.install_folder(true, Channel::stable));
             put_library(t.install_folder(true, Channel::stable) / v120);
             client(false, Channel::canary, v121, t.install_folder(false, Channel::canary));
             ::SetEnvironmentVariableW(L"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE", L"1");
             return put_library(t.install_folder(false, Channel::canary) / v121);
         }},
        {"a fixed-version folder named by the environment",
         [&](WebView2Runtime& t) {
             client(true, Channel::stable, v120, t.install_folder(true, Channel::stable));
             put_library(t.install_folder(true, Channel::stable) / v120);
             ::SetEnvironmentVariableW(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER",
                                       fixed_folder().c_str());
             return put_library(fixed_folder());
         }},
        {"a fixed-version runtime beside the program",
         [&](WebView2Runtime& t) {
             client(true, Channel::stable, v120, t.install_folder(true, Channel::stable));
             put_library(t.install_folder(true, Channel::stable) / v120);
             return put_library(program_folder() / "WebView2Runtime");
         }},
    };
    for (const auto& c : cases) {
        clean();
        const fs::path expected = c.layout(*this);
        const auto found = webview2::find_runtime();
        if (!found) {
            ADD_FAILURE() << c.name << ": " << found.error();
            continue;
        }
        EXPECT_EQ(text(found->library), text(expected)) << c.name;
    }
}

TEST_F(WebView2Runtime, NothingUsableFailsTheStartWithWhatToDo) {
    const std::wstring v120 = L"120.0.2210.91";
    const std::string not_installed =
        "the Microsoft Edge WebView2 Runtime is not installed; install it and start Parvel again";
    struct Case {
        const char* name;
        std::function<std::string(WebView2Runtime&)> layout; // answers the text expected
    };
    const Case cases[] = {
        {"nothing recorded", [&](WebView2Runtime&) { return not_installed; }},
        {"what an uninstall leaves behind",
         [&](WebView2Runtime& t) {
             client(true, Channel::stable, L"0.0.0.0", t.install_folder(true, Channel::stable));
             client(false, Channel::stable, L"", t.install_folder(false, Channel::stable));
             return not_installed;
         }},
        {"a version folder without the library",
         [&](WebView2Runtime& t) {
             const fs::path base = t.install_folder(true, Channel::stable);
             client(true, Channel::stable, v120, base);
             fs::create_directories(library_in(base / v120)); // a folder where it belongs
             return "the Microsoft Edge WebView2 Runtime 120.0.2210.91 is incomplete: " +
                    text(library_in(base / v120)) +
                    " is missing; install it again and start Parvel again";
         }},
        {"location missing, and no library in the default folder",
         [&](WebView2Runtime& t) {
             client(false, Channel::stable, v120, std::nullopt);
             return "the Microsoft Edge WebView2 Runtime 120.0.2210.91 is incomplete: " +
                    text(library_in(t.install_folder(false, Channel::stable) / v120)) +
                    " is missing; install it again and start Parvel again";
         }},
        {"a fixed-version folder without the library",
         [&](WebView2Runtime& t) {
             client(true, Channel::stable, v120, t.install_folder(true, Channel::stable));
             put_library(t.install_folder(true, Channel::stable) / v120);
             ::SetEnvironmentVariableW(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER",
                                       fixed_folder().c_str());
             return "the WebView2 Runtime that WEBVIEW2_BROWSER_EXECUTABLE_FOLDER names is "
                    "incomplete: " +
                    text(library_in(fixed_folder())) +
                    " is missing; correct or remove the variable and start Parvel again";
         }},
        {"a library that is not one",
         [&](WebView2Runtime& t) {
             const fs::path base = t.install_folder(true, Channel::stable);
             client(true, Channel::stable, v120, base);
             const fs::path library = put_library(base / v120);
             return "the Microsoft Edge WebView2 Runtime's library " + text(library) +
                    " cannot be loaded: ";
         }},
        {"a library without the environment entry",
         [&](WebView2Runtime& t) {
             const fs::path base = t.install_folder(true, Channel::stable);
             client(true, Channel::stable, v120, base);
             const fs::path library = library_in(base / v120);
             fs::create_directories(library.parent_path());
             wchar_t system[MAX_PATH] = {};
             EXPECT_GT(::GetSystemDirectoryW(system, MAX_PATH), 0u);
             fs::copy_file(fs::path(system) / "version.dll", library);
             return "the Microsoft Edge WebView2 Runtime's library " + text(library) +
                    " has no CreateWebViewEnvironmentWithOptionsInternal; install the runtime "
                    "again and start Parvel again";
         }},
    };
    for (const auto& c : cases) {
        clean();
        const std::string expected = c.layout(*this);
        const std::string error = start_error();
        EXPECT_TRUE(error.starts_with(expected)) << c.name << "\n  got: " << error;
        if (!expected.ends_with(": ")) {
            EXPECT_EQ(error, expected) << c.name;
        }
    }
}

// The library's own entry is the one called, with the profile, the options and the kind of
// runtime it was found as.
TEST_F(WebView2Runtime, TheClientLibrarysEntryStartsTheEnvironment) {
    struct Case {
        const char* name;
        bool fixed;
        int kind;
    };
    for (const Case c : {Case{"installed", false, 0}, Case{"fixed version", true, 1}}) {
        clean();
        fs::path library;
        if (c.fixed) {
            ::SetEnvironmentVariableW(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER",
                                      fixed_folder().c_str());
            library = put_library(fixed_folder(), true);
        } else {
            const fs::path base = install_folder(false, Channel::stable);
            client(false, Channel::stable, L"120.0.2210.91", base);
            library = put_library(base / L"120.0.2210.91", true);
        }
        const fs::path profile = fs::temp_directory_path() / "parvel-profile";
        const std::string error = start_error(profile);
        EXPECT_TRUE(error.starts_with("the web view cannot be started: "))
            << c.name << ": " << error;

        HMODULE loaded = ::GetModuleHandleW(library.c_str());
        ASSERT_NE(loaded, nullptr) << c.name << ": the library found is the one loaded";
        auto last = reinterpret_cast<webview2::fake::LastCall>(
            reinterpret_cast<void*>(::GetProcAddress(loaded, "fake_runtime_last_call")));
        ASSERT_NE(last, nullptr);
        const webview2::fake::RuntimeCall& call = *last();
        EXPECT_EQ(call.calls, 1) << c.name;
        EXPECT_TRUE(call.join_running) << c.name;
        EXPECT_EQ(call.runtime_kind, c.kind) << c.name;
        EXPECT_EQ(std::wstring(call.user_data), profile.wstring()) << c.name;
        EXPECT_TRUE(call.has_options && call.has_handler) << c.name;
        EXPECT_EQ(utf8::from_wide(call.arguments),
                  "--disable-features=A --autoplay-policy=no-user-gesture-required")
            << c.name;
    }
}

} // namespace
} // namespace parvel::shell::win32
