#pragma once

// This thread in a COM apartment for the life of its owner, for every Windows part that needs
// one: the shell's main thread, its web view, the shortcut's shell link.
#include <objbase.h>
#include <windows.h>

namespace parvel::com {

class Apartment {
public:
    // `model`: COINIT_APARTMENTTHREADED and the like.
    explicit Apartment(DWORD model) : result_(::CoInitializeEx(nullptr, model)) {}
    Apartment(const Apartment&) = delete;
    Apartment& operator=(const Apartment&) = delete;
    // Leaves the apartment only when joining it worked.
    ~Apartment() {
        if (SUCCEEDED(result_)) {
            ::CoUninitialize();
        }
    }

    // CoInitializeEx's answer: S_FALSE when the thread was in this kind already,
    // RPC_E_CHANGED_MODE when it is in the other kind.
    [[nodiscard]] HRESULT result() const { return result_; }

private:
    HRESULT result_;
};

} // namespace parvel::com
