#include "save/file.hpp"

#include <string>
#include <system_error>
#include <windows.h>

#include "files/windows/unique_handle.hpp"
#include "files/write_all.hpp"
#include "save/mark.hpp"

namespace parvel::save {
namespace {

// Reads GetLastError(): call it right after the step that failed.
std::unexpected<std::string> os_error() {
    return std::unexpected(std::system_category().message(static_cast<int>(::GetLastError())));
}

HANDLE handle_of(const File& file) {
    return reinterpret_cast<HANDLE>(file.native());
}

// Whether the file exists and its volume keeps named streams. Asked of the volume rather than
// left to the stream's creation: a file system without streams may take "name:stream" for a
// file name of its own and create a second file beside the saved one (seen under Wine).
bool has_named_streams(const std::filesystem::path& file) {
    const files::UniqueHandle handle(::CreateFileW(
        file.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD flags = 0;
    return handle.valid() &&
           ::GetVolumeInformationByHandleW(handle.get(), nullptr, 0, nullptr, nullptr, &flags,
                                           nullptr, 0) != 0 &&
           (flags & FILE_NAMED_STREAMS) != 0;
}

} // namespace

void close_native(std::intptr_t native) {
    ::CloseHandle(reinterpret_cast<HANDLE>(native));
}

std::expected<File, std::string> create_file(const std::filesystem::path& path) {
    // Others may read the file while it is written; nobody may write or delete it meanwhile.
    // Always a new file: CREATE_ALWAYS would write through a link at the name, so what has the
    // name already is removed first (the name only).
    auto create = [&path] {
        return ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    HANDLE handle = create();
    if (handle == INVALID_HANDLE_VALUE &&
        (::GetLastError() == ERROR_FILE_EXISTS || ::GetLastError() == ERROR_ALREADY_EXISTS) &&
        ::DeleteFileW(path.c_str())) {
        handle = create();
    }
    if (handle == INVALID_HANDLE_VALUE) {
        return os_error();
    }
    return File(reinterpret_cast<std::intptr_t>(handle));
}

Done write_all(File& file, std::span<const std::uint8_t> bytes) {
    if (!files::write_all(file.native(), bytes)) {
        return os_error();
    }
    return {};
}

Done flush(File& file) {
    if (!::FlushFileBuffers(handle_of(file))) {
        return os_error();
    }
    return {};
}

Done replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (!::MoveFileExW(from.c_str(), to.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return os_error();
    }
    return {};
}

Done remove_file(const std::filesystem::path& path) {
    if (!::DeleteFileW(path.c_str())) {
        return os_error();
    }
    return {};
}

void mark_downloaded(const std::filesystem::path& file, std::string_view /*origin*/) {
    // Volumes without alternate data streams (FAT) have no room for the mark, and the file
    // stays unmarked; so does a file that is gone, which the stream would otherwise create.
    if (!has_named_streams(file)) {
        return;
    }
    // The path is UTF-16 already; the stream name goes straight after it.
    const std::wstring stream = file.native() + std::wstring(zone_stream);
    const files::UniqueHandle handle(::CreateFileW(stream.c_str(), GENERIC_WRITE, 0, nullptr,
                                                   CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle.valid()) {
        return;
    }
    DWORD written = 0;
    (void)::WriteFile(handle.get(), zone_identifier.data(),
                      static_cast<DWORD>(zone_identifier.size()), &written, nullptr);
}

} // namespace parvel::save
