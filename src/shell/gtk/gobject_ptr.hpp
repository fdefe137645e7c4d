#pragma once

#include <glib-object.h>

#include "core/handle.hpp"
#include "gio/handles.hpp"

namespace parvel::shell::gtk {

// Owns one reference to a GObject; a copy owns one more.
template <class T> class GObjectPtr {
public:
    GObjectPtr() = default;
    // Takes over a reference the caller owns (a "transfer full" return value).
    static GObjectPtr adopt(T* object) {
        GObjectPtr owned;
        owned.object_.reset(object);
        return owned;
    }
    // Adds a reference of our own (a "transfer none" value).
    static GObjectPtr share(T* object) {
        if (object) {
            g_object_ref(object);
        }
        return adopt(object);
    }
    GObjectPtr(GObjectPtr&&) noexcept = default;
    GObjectPtr& operator=(GObjectPtr&&) noexcept = default;
    GObjectPtr(const GObjectPtr& other) : GObjectPtr(share(other.get())) {}
    GObjectPtr& operator=(const GObjectPtr& other) { return *this = share(other.get()); }
    ~GObjectPtr() = default;

    [[nodiscard]] T* get() const { return object_.get(); }
    explicit operator bool() const { return static_cast<bool>(object_); }
    void reset() { object_.reset(); }

private:
    core::Handle<T*, g_object_unref> object_;
};

using GCharPtr = gio::CharPtr;

} // namespace parvel::shell::gtk
