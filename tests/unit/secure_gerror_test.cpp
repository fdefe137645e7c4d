#include <libsecret/secret.h>

#include <gio/gio.h>
#include <gtest/gtest.h>

#include "secure/linux/gerror_kind.hpp"

namespace parvel::secure {
namespace {

TEST(SecretServiceErrors, UnreachableOrFailed) {
    struct Case {
        const char* name;
        GQuark domain;
        int code;
        bool connecting;
        StoreError::Kind kind;
    };
    using enum StoreError::Kind;
    const Case cases[] = {
        {"no service", G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN, false, unreachable},
        {"no owner", G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER, false, unreachable},
        {"no answer", G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY, false, unreachable},
        {"activation failed", G_DBUS_ERROR, G_DBUS_ERROR_SPAWN_CHILD_EXITED, false, unreachable},
        {"bus gone", G_IO_ERROR, G_IO_ERROR_CLOSED, false, unreachable},
        {"locked", SECRET_ERROR, SECRET_ERROR_IS_LOCKED, false, unreachable},
        {"any failure while connecting", G_IO_ERROR, G_IO_ERROR_FAILED, true, unreachable},
        {"refused", G_DBUS_ERROR, G_DBUS_ERROR_ACCESS_DENIED, false, failed},
        {"protocol", SECRET_ERROR, SECRET_ERROR_PROTOCOL, false, failed},
        {"no such object", SECRET_ERROR, SECRET_ERROR_NO_SUCH_OBJECT, false, failed},
        {"other", G_IO_ERROR, G_IO_ERROR_FAILED, false, failed},
    };
    for (const auto& c : cases) {
        GError* e = g_error_new_literal(c.domain, c.code, "what happened");
        const StoreError got = store_error(*e, c.connecting);
        g_error_free(e);
        EXPECT_EQ(got.kind, c.kind) << c.name;
        EXPECT_EQ(got.text, "what happened") << c.name;
    }
}

TEST(SecretServiceErrors, RemoteErrorNameIsStripped) {
    GError* e = g_dbus_error_new_for_dbus_error("org.example.Weird", "it broke");
    const StoreError got = store_error(*e, false);
    g_error_free(e);
    EXPECT_EQ(got.kind, StoreError::Kind::failed);
    EXPECT_EQ(got.text, "it broke");
}

} // namespace
} // namespace parvel::secure
