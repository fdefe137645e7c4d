// The clipboard: Unicode text only.

#include "shell/win32/clipboard.hpp"

#include <cstring>
#include <cwchar>

#include "core/failure_text.hpp"
#include "core/utf8.hpp"

namespace parvel::shell::win32 {
namespace {

// How often, and how long apart, opening is tried while another program has the clipboard open
// (clipboard managers open it right after every change).
constexpr int open_attempts = 5;
constexpr DWORD open_pause_ms = 4;

// The clipboard, open until the object dies.
class OpenClipboardScope {
public:
    explicit OpenClipboardScope(HWND owner) {
        for (int attempt = 0; attempt < open_attempts && !open_; ++attempt) {
            if (attempt > 0) {
                Sleep(open_pause_ms);
            }
            open_ = OpenClipboard(owner) != FALSE;
        }
    }
    ~OpenClipboardScope() {
        if (open_) {
            CloseClipboard();
        }
    }
    OpenClipboardScope(const OpenClipboardScope&) = delete;
    OpenClipboardScope& operator=(const OpenClipboardScope&) = delete;
    [[nodiscard]] bool open() const { return open_; }

private:
    bool open_ = false;
};

// Locked global memory, unlocked with its owner.
class Locked {
public:
    explicit Locked(HGLOBAL memory) : memory_(memory), data_(GlobalLock(memory)) {}
    ~Locked() {
        if (data_) {
            GlobalUnlock(memory_);
        }
    }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
    [[nodiscard]] void* data() const { return data_; }

private:
    HGLOBAL memory_;
    void* data_;
};

constexpr const char* no_text = "the clipboard holds no text";

} // namespace

std::expected<std::string, std::string> read_clipboard_text(HWND owner) {
    if (!IsClipboardFormatAvailable(CF_UNICODETEXT)) {
        return std::unexpected(no_text);
    }
    const OpenClipboardScope clipboard(owner);
    if (!clipboard.open()) {
        return std::unexpected("the clipboard is busy: " +
                               call_failed("OpenClipboard", GetLastError()));
    }
    HANDLE memory = GetClipboardData(CF_UNICODETEXT);
    if (!memory) {
        return std::unexpected(no_text);
    }
    const Locked locked(memory);
    if (!locked.data()) {
        return std::unexpected(call_failed("GlobalLock", GetLastError()));
    }
    // The text ends at its terminator, or with the memory when a program left that out.
    const std::size_t units = GlobalSize(memory) / sizeof(wchar_t);
    const auto* text = static_cast<const wchar_t*>(locked.data());
    return utf8::from_wide(std::wstring_view(text, wcsnlen(text, units)));
}

Status write_clipboard_text(HWND owner, std::string_view text) {
    const std::wstring wide = utf8::to_wide(text);
    const std::size_t bytes = (wide.size() + 1) * sizeof(wchar_t);
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (!memory) {
        return std::unexpected(call_failed("GlobalAlloc", GetLastError()));
    }
    {
        const Locked locked(memory);
        if (!locked.data()) {
            GlobalFree(memory);
            return std::unexpected(call_failed("GlobalLock", GetLastError()));
        }
        std::memcpy(locked.data(), wide.c_str(), bytes);
    }
    const OpenClipboardScope clipboard(owner);
    if (!clipboard.open()) {
        GlobalFree(memory);
        return std::unexpected("the clipboard is busy: " +
                               call_failed("OpenClipboard", GetLastError()));
    }
    if (!EmptyClipboard()) {
        GlobalFree(memory);
        return std::unexpected(call_failed("EmptyClipboard", GetLastError()));
    }
    // The clipboard owns the memory once it takes it.
    if (!SetClipboardData(CF_UNICODETEXT, memory)) {
        const DWORD error = GetLastError();
        GlobalFree(memory);
        return std::unexpected(call_failed("SetClipboardData", error));
    }
    return {};
}

} // namespace parvel::shell::win32
