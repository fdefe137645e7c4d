// The Secret Service through libsecret: one item per entry in the default collection, found by
// its target name.

#include <libsecret/secret.h>
#include <memory>
#include <mutex>

#include <gio/gio.h>

#include "secure/linux/gerror_kind.hpp"
#include "secure/store.hpp"

namespace parvel::secure {

namespace {

// The attributes an item of ours carries; it is found by "target" alone, so an item another
// program wrote under the same target name (with or without the others) is ours too.
const SecretSchema& schema() {
    static const SecretSchema built = [] {
        SecretSchema s{};
        s.name = "com.parvel.desktop";
        s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
        s.attributes[0] = {"target", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[1] = {"user", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[2] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return built;
}

struct ErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};
struct TableUnref {
    void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
struct ObjectUnref {
    void operator()(gpointer o) const { g_object_unref(o); }
};
struct ValueUnref {
    // libsecret keeps secrets in its secure memory, which is wiped when freed.
    void operator()(SecretValue* v) const { secret_value_unref(v); }
};
struct ItemsFree {
    void operator()(GList* l) const { g_list_free_full(l, g_object_unref); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;
using TablePtr = std::unique_ptr<GHashTable, TableUnref>;
using ServicePtr = std::unique_ptr<SecretService, ObjectUnref>;
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;
using ItemsPtr = std::unique_ptr<GList, ItemsFree>;

std::unexpected<StoreError> failed(GError* error, bool connecting = false) {
    ErrorPtr owned(error);
    return std::unexpected(store_error(*owned, connecting));
}

std::unexpected<StoreError> locked() {
    return std::unexpected(
        StoreError{.kind = StoreError::Kind::unreachable, .text = "the keyring is locked"});
}

TablePtr attributes(std::initializer_list<std::pair<const char*, const std::string*>> pairs) {
    TablePtr table(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
    for (const auto& [name, value] : pairs) {
        g_hash_table_insert(table.get(), g_strdup(name), g_strdup(value->c_str()));
    }
    return table;
}

// One operation at a time in this process. Synchronous libsecret calls from several threads at
// once are known to misbehave (libsecret 0.20.5 here; its issue 48, crashes from several
// threads), gnome-keyring has failed when several sessions were negotiated at once, and here a
// call among many concurrent ones was seen never to answer. Credentials are few and small, so
// each operation holds this lock from its connection to its last call.
std::mutex& service_lock() {
    static std::mutex lock;
    return lock;
}

// A session with the service; libsecret shares one among callers.
std::expected<ServicePtr, StoreError> connect() {
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    if (service == nullptr) {
        return failed(error, true);
    }
    return ServicePtr(service);
}

// Every item with the entry's target name, secrets loaded where unlocked.
std::expected<ItemsPtr, StoreError> find(SecretService* service, const Entry& entry) {
    auto match = attributes({{"target", &entry.target}});
    GError* error = nullptr;
    GList* items = secret_service_search_sync(
        service, &schema(), match.get(),
        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS), nullptr,
        &error);
    if (error != nullptr) {
        g_list_free_full(items, g_object_unref);
        return failed(error);
    }
    return ItemsPtr(items);
}

// The item vanished between the search and the call: another caller removed it.
bool gone(const GError& error) {
    return (error.domain == SECRET_ERROR && error.code == SECRET_ERROR_NO_SUCH_OBJECT) ||
           (error.domain == G_DBUS_ERROR && error.code == G_DBUS_ERROR_UNKNOWN_OBJECT);
}

class SecretServiceStore final : public CredentialStore {
public:
    std::expected<std::optional<SecretBytes>, StoreError> read(const Entry& entry) override {
        std::lock_guard serial(service_lock());
        auto service = connect();
        if (!service) {
            return std::unexpected(service.error());
        }
        auto items = find(service->get(), entry);
        if (!items) {
            return std::unexpected(items.error());
        }
        if (!*items) {
            return std::nullopt;
        }
        auto* item = static_cast<SecretItem*>((*items)->data);
        if (secret_item_get_locked(item) != FALSE) {
            return locked();
        }
        ValuePtr value(secret_item_get_secret(item));
        if (!value) {
            GError* error = nullptr;
            if (secret_item_load_secret_sync(item, nullptr, &error) == FALSE) {
                return failed(error);
            }
            value.reset(secret_item_get_secret(item));
            if (!value) {
                return std::unexpected(
                    StoreError{.kind = StoreError::Kind::failed, .text = "the item has no secret"});
            }
        }
        gsize length = 0;
        const gchar* bytes = secret_value_get(value.get(), &length);
        return SecretBytes({reinterpret_cast<const std::uint8_t*>(bytes), length});
    }

    std::expected<void, StoreError> write(const Entry& entry,
                                          std::span<const std::uint8_t> bytes) override {
        std::lock_guard serial(service_lock());
        auto service = connect();
        if (!service) {
            return std::unexpected(service.error());
        }
        // libsecret copies the bytes into its own secure memory.
        ValuePtr value(secret_value_new(reinterpret_cast<const gchar*>(bytes.data()),
                                        static_cast<gssize>(bytes.size()), "text/plain"));
        auto items = find(service->get(), entry);
        if (!items) {
            return std::unexpected(items.error());
        }
        GError* error = nullptr;
        if (*items) {
            // An existing item keeps its attributes (the user name among them) and label.
            auto* item = static_cast<SecretItem*>((*items)->data);
            if (secret_item_get_locked(item) != FALSE) {
                return locked();
            }
            if (secret_item_set_secret_sync(item, value.get(), nullptr, &error) == FALSE) {
                return failed(error);
            }
            return {};
        }
        // A new one; of two callers creating the same entry at once, the service replaces the
        // item with the same attributes, so the last write wins.
        auto all = attributes(
            {{"target", &entry.target}, {"user", &entry.user}, {"service", &entry.service}});
        if (secret_service_store_sync(service->get(), &schema(), all.get(),
                                      SECRET_COLLECTION_DEFAULT, entry.target.c_str(), value.get(),
                                      nullptr, &error) == FALSE) {
            return failed(error);
        }
        return {};
    }

    std::expected<void, StoreError> remove(const Entry& entry) override {
        std::lock_guard serial(service_lock());
        auto service = connect();
        if (!service) {
            return std::unexpected(service.error());
        }
        auto items = find(service->get(), entry);
        if (!items) {
            return std::unexpected(items.error());
        }
        for (GList* l = items->get(); l != nullptr; l = l->next) {
            if (secret_item_get_locked(static_cast<SecretItem*>(l->data)) != FALSE) {
                return locked();
            }
        }
        for (GList* l = items->get(); l != nullptr; l = l->next) {
            GError* error = nullptr;
            if (secret_item_delete_sync(static_cast<SecretItem*>(l->data), nullptr, &error) ==
                FALSE) {
                ErrorPtr owned(error);
                if (!gone(*owned)) {
                    return std::unexpected(store_error(*owned, false));
                }
            }
        }
        return {};
    }
};

} // namespace

std::shared_ptr<CredentialStore> system_store() {
    return std::make_shared<SecretServiceStore>();
}

} // namespace parvel::secure
