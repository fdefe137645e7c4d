#include "files/atomic_write.hpp"

#include <string>
#include <system_error>
#include <windows.h>

#include "files/windows/unique_handle.hpp"
#include "files/write_all.hpp"

namespace parvel::files {
namespace {

// Reads GetLastError(): call it right after the step that failed.
std::string failure(std::string_view step, const std::filesystem::path& file) {
    const auto code = static_cast<int>(::GetLastError());
    // As UTF-8: string() would throw on a name the ANSI code page cannot hold.
    const auto name = file.u8string();
    return std::string(step) + " " + std::string(name.begin(), name.end()) + ": " +
           std::system_category().message(code);
}

// A name beside `file` that no other writer of this process or another one picks.
std::filesystem::path unique_temporary(const std::filesystem::path& file) {
    static volatile LONG counter = 0;
    const auto n = static_cast<unsigned long>(::InterlockedIncrement(&counter));
    std::wstring suffix =
        L"." + std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(n) + L".tmp";
    return std::filesystem::path(file.native() + suffix);
}

} // namespace

std::expected<void, std::string> write_atomically(const std::filesystem::path& file,
                                                  std::string_view bytes,
                                                  const std::filesystem::path& temporary) {
    const auto name = temporary.empty() ? unique_temporary(file) : temporary;
    // Only a new file: CREATE_ALWAYS would open a link (or junction) at the name and write
    // through it. Whatever is at a fixed name is removed first, the name only.
    auto create = [&name] {
        return ::CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    HANDLE created = create();
    if (created == INVALID_HANDLE_VALUE && !temporary.empty() &&
        (::GetLastError() == ERROR_FILE_EXISTS || ::GetLastError() == ERROR_ALREADY_EXISTS) &&
        ::DeleteFileW(name.c_str())) {
        created = create();
    }
    UniqueHandle handle(created);
    if (!handle.valid()) {
        return std::unexpected(failure("create", name));
    }
    const char* step = nullptr;
    if (!write_all(reinterpret_cast<std::intptr_t>(handle.get()), text_bytes(bytes))) {
        step = "write";
    } else if (!::FlushFileBuffers(handle.get())) {
        step = "flush";
    } else if (!handle.close()) {
        step = "close";
    } else if (!::MoveFileExW(name.c_str(), file.c_str(),
                              MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        step = "rename";
    }
    if (step) {
        auto error = failure(step, name);
        if (handle.valid()) {
            (void)handle.close();
        }
        ::DeleteFileW(name.c_str());
        return std::unexpected(error);
    }
    return {};
}

} // namespace parvel::files
