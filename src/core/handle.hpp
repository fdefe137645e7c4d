#pragma once

// One owner for every handle a C library or the system hands out (a GError, a curl handle, a
// file descriptor, a Windows HANDLE or HMENU, ...): `Free` lets it go once, when its owner goes
// or is reset, unless it holds the handle type's empty value.
#include <cstdint>
#include <type_traits>
#include <utility>

namespace parvel::core {

// `T` is the handle's type, `Free` the function that lets it go (its answer is not looked at),
// `Empty` the value that owns nothing; for a pointer type it may be an integer, as Windows'
// INVALID_HANDLE_VALUE is -1 made a HANDLE.
//
// The visibility attribute: GCC 12 gives a class template the visibility of a function it takes
// as an argument, and an imported Windows function (mingw-w64) has none of its own, so every
// class holding such a handle warned that it had more visibility than its member. A function
// that is inline still hides the instance (-fvisibility-inlines-hidden): `Free` is not inline.
template <class T, auto Free, auto Empty = T{}>
class __attribute__((visibility("default"))) Handle {
public:
    Handle() = default;
    // Takes over a handle the caller owns.
    explicit Handle(T value) noexcept : value_(value) {}
    Handle(Handle&& other) noexcept : value_(other.release()) {}
    Handle& operator=(Handle&& other) noexcept {
        reset(other.release());
        return *this;
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { reset(); }

    [[nodiscard]] static T empty() noexcept {
        if constexpr (std::is_pointer_v<T> && std::is_integral_v<decltype(Empty)>) {
            return reinterpret_cast<T>(
                static_cast<std::intptr_t>(Empty)); // NOLINT(performance-no-int-to-ptr)
        } else {
            return static_cast<T>(Empty);
        }
    }

    [[nodiscard]] T get() const noexcept { return value_; }
    explicit operator bool() const noexcept { return value_ != empty(); }
    T operator->() const noexcept requires std::is_pointer_v<T> { return value_; }
    auto& operator*() const noexcept requires std::is_pointer_v<T> { return *value_; }

    // Gives the handle up to the caller, who then lets it go.
    [[nodiscard]] T release() noexcept { return std::exchange(value_, empty()); }

    // Lets the handle held go, then owns `value`.
    void reset(T value = empty()) noexcept {
        const T old = std::exchange(value_, value);
        if (old != empty()) {
            static_cast<void>(Free(old));
        }
    }

    // Where a call writes a handle it answers; one held before is let go first.
    [[nodiscard]] T* put() noexcept {
        reset();
        return &value_;
    }

private:
    T value_ = empty();
};

} // namespace parvel::core
