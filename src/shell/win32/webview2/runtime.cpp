/*
 * Gathers from the environment, the registry and the known folders what the choice of a WebView2
 * runtime depends on, passes it to the lookup that takes a RuntimeSearch, and turns the UTF-8
 * paths of the result into the wide ones Windows calls take. RuntimeLibrary then loads the chosen
 * client library, looks up its entry by name and calls it to start making an environment. The
 * order is find_runtime, load, create_environment: the first two answer a failure with a text, the
 * last with an HRESULT.
 */
#include "shell/win32/webview2/runtime.hpp"

#include <optional>

// clang-format off
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>
// clang-format on

#include "core/utf8.hpp"
#include "core/windows/system_message.hpp"

namespace parvel::shell::win32::webview2 {
namespace {

// The runtime's client library exports its own environment entry: the documented entry
// (CreateCoreWebView2EnvironmentWithOptions) belongs to the SDK's loader library, which finds the
// runtime and then calls this one. It is not in the API reference.
constexpr char environment_entry[] = "CreateWebViewEnvironmentWithOptionsInternal";

// A string value of a key, or nothing when the key or the value is not there (or not a string).
std::optional<std::string> read_string(HKEY root, const std::wstring& key, const wchar_t* name) {
    DWORD bytes = 0;
    if (::RegGetValueW(root, key.c_str(), name, RRF_RT_REG_SZ, nullptr, nullptr, &bytes) !=
        ERROR_SUCCESS) {
        return std::nullopt;
    }
    // The size asked for first is in bytes and counts the terminator: "1.2" gives 8, so the buffer
    // gets 4 + 1 characters. A value that outgrows this before the second read makes that read
    // fail, and counts as not there.
    std::wstring value(bytes / sizeof(wchar_t) + 1, L'\0');
    bytes = static_cast<DWORD>(value.size() * sizeof(wchar_t));
    if (::RegGetValueW(root, key.c_str(), name, RRF_RT_REG_SZ, nullptr, value.data(), &bytes) !=
        ERROR_SUCCESS) {
        return std::nullopt;
    }
    // Cuts the buffer at its first terminator; without this the padding would stay in the string
    // as NUL characters.
    value.resize(wcsnlen(value.c_str(), value.size()));
    return utf8::from_wide(value);
}

// A channel that is not installed is no error: each value that cannot be read is simply left
// empty.
ChannelKeys read_channel(HKEY root, const wchar_t* updater, Channel channel) {
    const std::wstring id = utf8::to_wide(channel_id(channel));
    const std::wstring client = std::wstring(updater) + L"\\Clients\\" + id;
    const std::wstring state = std::wstring(updater) + L"\\ClientState\\" + id;
    return {read_string(root, client, L"pv"), read_string(root, client, L"location"),
            read_string(root, state, L"pv"), read_string(root, state, L"EBWebView")};
}

std::optional<std::string> environment(const wchar_t* name) {
    const DWORD size = ::GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0) {
        return std::nullopt;
    }
    // This size counts the terminator and the second call's result does not: "ab" gives 3, then 2.
    // A variable that is set but empty gives 1, then 0, and so an empty string, not nullopt.
    std::wstring value(size, L'\0');
    value.resize(::GetEnvironmentVariableW(name, value.data(), size));
    return utf8::from_wide(value);
}

std::string known_folder(const KNOWNFOLDERID& id) {
    wchar_t* path = nullptr;
    std::string folder;
    if (SUCCEEDED(::SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path))) {
        folder = utf8::from_wide(path);
    }
    ::CoTaskMemFree(path);
    return folder;
}

std::string program_folder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            return {};
        }
        // A path that does not fit is cut and the buffer's full size returned, so only a shorter
        // length is a whole path. Otherwise the buffer doubles, 260 to 520 and so on.
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    const auto separator = path.find_last_of(L"\\/");
    return utf8::from_wide(separator == std::wstring::npos ? std::wstring()
                                                           : path.substr(0, separator));
}

bool is_file(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesW(utf8::to_wide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

} // namespace

RuntimeSearch read_runtime_search() {
    RuntimeSearch search;
    search.browser_folder = environment(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER");
    search.channel_preference = environment(L"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE");
    search.program_folder = program_folder();
    search.program_files_x86 = known_folder(FOLDERID_ProgramFilesX86);
    search.local_app_data = known_folder(FOLDERID_LocalAppData);
    // Slot i of both lists belongs to channels.at(i), so the three must keep the same order and
    // length.
    for (std::size_t i = 0; i < channels.size(); ++i) {
        search.machine.at(i) =
            read_channel(HKEY_LOCAL_MACHINE, machine_updater_key, channels.at(i));
        search.user.at(i) = read_channel(HKEY_CURRENT_USER, user_updater_key, channels.at(i));
    }
    search.is_file = is_file;
    return search;
}

std::expected<Runtime, std::string> find_runtime() {
    auto found = webview2::find_runtime(read_runtime_search());
    if (!found) {
        return std::unexpected(std::move(found.error()));
    }
    return Runtime{utf8::to_wide(found->folder), utf8::to_wide(found->library), found->kind};
}

std::expected<RuntimeLibrary, std::string> RuntimeLibrary::load(const Runtime& runtime) {
    const std::string library = utf8::from_wide(runtime.library);
    // The library's own folder is searched for the libraries it needs.
    HMODULE module =
        ::LoadLibraryExW(runtime.library.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == nullptr) {
        return std::unexpected(
            "the Microsoft Edge WebView2 Runtime's library " + library +
            " cannot be loaded: " + hresult_message(HRESULT_FROM_WIN32(::GetLastError())));
    }
    auto* entry = ::GetProcAddress(module, environment_entry);
    // The module is given back here because no RuntimeLibrary will stand for it.
    if (entry == nullptr) {
        ::FreeLibrary(module);
        return std::unexpected("the Microsoft Edge WebView2 Runtime's library " + library +
                               " has no " + environment_entry +
                               "; install the runtime again and start Parvel again");
    }
    // Nothing checks the signature: if Entry did not match the export, it would show only when the
    // entry is called.
    return RuntimeLibrary(reinterpret_cast<Entry>(reinterpret_cast<void*>(entry)), runtime.kind);
}

HRESULT RuntimeLibrary::create_environment(
    const std::wstring& user_data, abi::ICoreWebView2EnvironmentOptions* options,
    abi::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) const {
    const PCWSTR profile = user_data.empty() ? nullptr : user_data.c_str();
    // The kinds of runtime: 0 an installed one, 1 a fixed-version one.
    const int kind = kind_ == RuntimeKind::fixed_version ? 1 : 0;
    return entry_(TRUE, kind, profile, options, done);
}

} // namespace parvel::shell::win32::webview2
