#pragma once

// Owners of what GLib hands over, for every Linux part that calls it.
#include <glib.h>

#include "core/handle.hpp"

namespace parvel::gio {

using ErrorPtr = core::Handle<GError*, g_error_free>;
using VariantPtr = core::Handle<GVariant*, g_variant_unref>;
// Memory from g_malloc (strings and arrays GLib hands over).
using CharPtr = core::Handle<char*, g_free>;

} // namespace parvel::gio
