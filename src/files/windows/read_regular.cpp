#include "files/read_regular.hpp"

#include <windows.h>

#include "files/windows/unique_handle.hpp"

namespace parvel::files {

std::optional<std::string> read_regular_file(const std::filesystem::path& file,
                                             std::size_t max_bytes) {
    // A folder cannot be opened this way (it needs FILE_FLAG_BACKUP_SEMANTICS); pipes and
    // devices are refused by their type before anything is read.
    UniqueHandle handle(::CreateFileW(file.c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER size{};
    if (!handle.valid() || ::GetFileType(handle.get()) != FILE_TYPE_DISK ||
        !::GetFileSizeEx(handle.get(), &size) || size.QuadPart < 0 ||
        static_cast<unsigned long long>(size.QuadPart) > max_bytes) {
        return std::nullopt;
    }
    std::string text;
    char buffer[4096];
    for (;;) {
        DWORD n = 0;
        if (!::ReadFile(handle.get(), buffer, sizeof buffer, &n, nullptr)) {
            return std::nullopt;
        }
        if (n == 0) {
            return text;
        }
        text.append(buffer, n);
        if (text.size() > max_bytes) {
            return std::nullopt; // it grew while we read
        }
    }
}

} // namespace parvel::files
