// The Secret Service through libsecret: one item per entry in the default collection, found by
// its target name.
//
// Every libsecret call runs on one thread of the store's own, through libsecret's asynchronous
// calls on a GLib main context of its own. Synchronous libsecret calls from several threads at
// once are known to misbehave (libsecret 0.20.5 here; its issue 48, crashes from several
// threads), so no call is made from any other thread; and since nothing there blocks, a call
// that waits for the keyring's unlock prompt (a person) holds up no other call. Calls for one
// target name run one after the other, in the order they came; calls for different names
// interleave.
//
// The service proxy is our own, not libsecret's shared one, which stays bound to a daemon that
// has gone: when a call fails and the service's name has another owner now (or none), the proxy
// is dropped and the call is made once more on a new one.
#include <deque>
#include <functional>
#include <future>
#include <libsecret/secret.h>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gio/gio.h>

#include "gio/handles.hpp"
#include "secure/linux/gerror_kind.hpp"
#include "secure/store.hpp"

namespace parvel::secure {

namespace {

namespace asio = boost::asio;

constexpr const char* bus_name = "org.freedesktop.secrets";
constexpr int owner_query_timeout_ms = 5'000;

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

void free_items(GList* items) {
    g_list_free_full(items, g_object_unref);
}
using gio::ErrorPtr;
using gio::VariantPtr;
using TablePtr = core::Handle<GHashTable*, g_hash_table_unref>;
using ServicePtr = core::Handle<SecretService*, g_object_unref>;
// libsecret keeps secrets in its secure memory, which is wiped when freed.
using ValuePtr = core::Handle<SecretValue*, secret_value_unref>;
using ItemsPtr = core::Handle<GList*, free_items>;

StoreError locked() {
    return {.kind = StoreError::Kind::unreachable, .text = "the keyring is locked"};
}

TablePtr attributes(std::initializer_list<std::pair<const char*, const std::string*>> pairs) {
    TablePtr table(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
    for (const auto& [name, value] : pairs) {
        g_hash_table_insert(table.get(), g_strdup(name), g_strdup(value->c_str()));
    }
    return table;
}

// The item vanished between the search and the call: another caller removed it.
bool gone(const GError& error) {
    return (error.domain == SECRET_ERROR && error.code == SECRET_ERROR_NO_SUCH_OBJECT) ||
           (error.domain == G_DBUS_ERROR && error.code == G_DBUS_ERROR_UNKNOWN_OBJECT);
}

bool cancelled(const GError& error) {
    return error.domain == G_IO_ERROR && error.code == G_IO_ERROR_CANCELLED;
}

// The unique name that owns the service's name now; empty when nobody does. Only the bus
// answers this, so it is quick.
std::string owner_of_name(GDBusConnection* bus) {
    VariantPtr reply(g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "GetNameOwner", g_variant_new("(s)", bus_name), G_VARIANT_TYPE("(s)"),
        G_DBUS_CALL_FLAGS_NONE, owner_query_timeout_ms, nullptr, nullptr));
    if (!reply) {
        return {};
    }
    const gchar* name = nullptr;
    g_variant_get(reply.get(), "(&s)", &name);
    return name;
}

class SecretServiceStore;

// One read, write or remove, from its arrival to its answer. Owned by the store's queue of its
// target name; only the store's thread touches it.
struct Job {
    enum class Kind { read, write, remove };
    Kind kind;
    Entry entry;
    SecretBytes value; // what a write stores
    std::move_only_function<void(ReadAnswer)> on_read;
    std::move_only_function<void(WriteAnswer)> on_written;

    SecretServiceStore* store = nullptr;
    bool retried = false;
    // The attempt's service and the owner of its name when it was opened.
    ServicePtr service;
    std::string owner;
    ItemsPtr items;
    GList* next_delete = nullptr; // a remove's next item, within `items`
};

class SecretServiceStore final : public CredentialStore {
public:
    SecretServiceStore()
        : context_(g_main_context_new()), loop_(g_main_loop_new(context_, FALSE)),
          cancellable_(g_cancellable_new()) {
        thread_ = std::thread([this] {
            g_main_context_push_thread_default(context_);
            g_main_loop_run(loop_);
            g_main_context_pop_thread_default(context_);
        });
    }

    ~SecretServiceStore() override {
        // The loop ends at once. Calls still pending (a prompt nobody answers) go unanswered:
        // their replies are dropped here, on the destroying thread, and never posted from the
        // store's thread, since the run time they would resume on may be ending meanwhile (a
        // waiting call keeps the store alive until the run time drops it).
        on_thread([this] {
            stopping_ = true;
            g_main_loop_quit(loop_);
        });
        thread_.join();
        g_cancellable_cancel(cancellable_);
        opening_.clear();
        queues_.clear();
        service_.reset();
        g_object_unref(cancellable_);
        g_main_loop_unref(loop_);
        g_main_context_unref(context_);
    }

    SecretServiceStore(const SecretServiceStore&) = delete;
    SecretServiceStore& operator=(const SecretServiceStore&) = delete;

    ReadAnswer read(const Entry& entry) override {
        std::promise<ReadAnswer> answer;
        auto future = answer.get_future();
        submit(make_read(entry, [&answer](ReadAnswer a) { answer.set_value(std::move(a)); }));
        return future.get();
    }

    WriteAnswer write(const Entry& entry, std::span<const std::uint8_t> bytes) override {
        std::promise<WriteAnswer> answer;
        auto future = answer.get_future();
        submit(make_write(entry, SecretBytes(bytes),
                          [&answer](WriteAnswer a) { answer.set_value(std::move(a)); }));
        return future.get();
    }

    WriteAnswer remove(const Entry& entry) override {
        std::promise<WriteAnswer> answer;
        auto future = answer.get_future();
        submit(make_remove(entry, [&answer](WriteAnswer a) { answer.set_value(std::move(a)); }));
        return future.get();
    }

    asio::awaitable<ReadAnswer> read_async(Entry entry, asio::any_io_executor) override {
        auto* self = this;
        auto answer = answered_later<ReadAnswer>([self, entry = std::move(entry)](auto reply) {
            self->submit(self->make_read(entry, std::move(reply)));
        });
        co_return co_await std::move(answer);
    }

    asio::awaitable<WriteAnswer> write_async(Entry entry, SecretBytes value,
                                             asio::any_io_executor) override {
        auto* self = this;
        auto answer = answered_later<WriteAnswer>(
            [self, entry = std::move(entry), value = std::move(value)](auto reply) mutable {
                self->submit(self->make_write(entry, std::move(value), std::move(reply)));
            });
        co_return co_await std::move(answer);
    }

    asio::awaitable<WriteAnswer> remove_async(Entry entry, asio::any_io_executor) override {
        auto* self = this;
        auto answer = answered_later<WriteAnswer>([self, entry = std::move(entry)](auto reply) {
            self->submit(self->make_remove(entry, std::move(reply)));
        });
        co_return co_await std::move(answer);
    }

private:
    // Starts a job through `start`, handing it the reply, which resumes the awaiting coroutine
    // on its own executor with the answer.
    template <class Answer, class Start>
    static asio::awaitable<Answer> answered_later(Start start) {
        auto initiate = [start = std::move(start)](auto handler) mutable {
            auto executor = asio::get_associated_executor(handler);
            start(std::move_only_function<void(Answer)>([handler = std::move(handler),
                                                         executor](Answer answer) mutable {
                asio::post(executor,
                           [handler = std::move(handler), answer = std::move(answer)]() mutable {
                               std::move(handler)(std::move(answer));
                           });
            }));
        };
        return asio::async_initiate<const asio::use_awaitable_t<>&, void(Answer)>(
            std::move(initiate), asio::use_awaitable);
    }

    std::unique_ptr<Job> make_job(Job::Kind kind, const Entry& entry) {
        auto job = std::make_unique<Job>();
        job->kind = kind;
        job->entry = entry;
        job->store = this;
        return job;
    }
    std::unique_ptr<Job> make_read(const Entry& entry,
                                   std::move_only_function<void(ReadAnswer)> reply) {
        auto job = make_job(Job::Kind::read, entry);
        job->on_read = std::move(reply);
        return job;
    }
    std::unique_ptr<Job> make_write(const Entry& entry, SecretBytes value,
                                    std::move_only_function<void(WriteAnswer)> reply) {
        auto job = make_job(Job::Kind::write, entry);
        job->value = std::move(value);
        job->on_written = std::move(reply);
        return job;
    }
    std::unique_ptr<Job> make_remove(const Entry& entry,
                                     std::move_only_function<void(WriteAnswer)> reply) {
        auto job = make_job(Job::Kind::remove, entry);
        job->on_written = std::move(reply);
        return job;
    }

    // Runs `task` on the store's thread. The task goes through a queue of our own, GLib only
    // wakes the thread: a hand-over inside GLib (not built with ThreadSanitizer) would be
    // invisible to it.
    void on_thread(std::move_only_function<void()> task) {
        {
            std::lock_guard lock(inbox_mutex_);
            inbox_.push_back(std::move(task));
        }
        g_main_context_invoke(
            context_,
            [](gpointer self) {
                static_cast<SecretServiceStore*>(self)->run_inbox();
                return G_SOURCE_REMOVE;
            },
            this);
    }

    void run_inbox() {
        for (;;) {
            std::move_only_function<void()> task;
            {
                std::lock_guard lock(inbox_mutex_);
                if (inbox_.empty()) {
                    return;
                }
                task = std::move(inbox_.front());
                inbox_.pop_front();
            }
            task();
        }
    }

    void submit(std::unique_ptr<Job> job) {
        on_thread([this, job = std::move(job)]() mutable { enqueue(std::move(job)); });
    }

    // --- everything below runs on the store's thread ---

    void enqueue(std::unique_ptr<Job> job) {
        if (stopping_) {
            answer_error(*job, {.kind = StoreError::Kind::unreachable,
                                .text = "the secret store is closing"});
            return;
        }
        Job* raw = job.get();
        auto& queue = queues_[raw->entry.target];
        queue.push_back(std::move(job));
        if (queue.size() == 1) {
            start(raw);
        }
    }

    void start(Job* job) {
        if (service_) {
            search(job);
            return;
        }
        opening_.push_back(job);
        if (opening_.size() == 1) {
            secret_service_open(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION,
                                cancellable_, &SecretServiceStore::on_opened, this);
        }
    }

    static void on_opened(GObject*, GAsyncResult* result, gpointer data) {
        auto* self = static_cast<SecretServiceStore*>(data);
        GError* error = nullptr;
        ServicePtr service(secret_service_open_finish(result, &error));
        ErrorPtr owned(error);
        std::vector<Job*> waiting;
        waiting.swap(self->opening_);
        if (!service) {
            const StoreError failure = store_error(*owned, true);
            for (Job* job : waiting) {
                self->answer_error(*job, failure);
            }
            return;
        }
        self->owner_ = owner_of_name(g_dbus_proxy_get_connection(G_DBUS_PROXY(service.get())));
        self->service_ = std::move(service);
        for (Job* job : waiting) {
            self->search(job);
        }
    }

    // Every item with the entry's target name, secrets loaded where unlocked.
    void search(Job* job) {
        job->service.reset(static_cast<SecretService*>(g_object_ref(service_.get())));
        job->owner = owner_;
        auto match = attributes({{"target", &job->entry.target}});
        secret_service_search(
            job->service.get(), &schema(), match.get(),
            static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS),
            cancellable_, &SecretServiceStore::on_searched, job);
    }

    static void on_searched(GObject*, GAsyncResult* result, gpointer data) {
        auto* job = static_cast<Job*>(data);
        GError* error = nullptr;
        ItemsPtr items(secret_service_search_finish(job->service.get(), result, &error));
        if (error != nullptr) {
            job->store->failed(*job, error);
            return;
        }
        job->items = std::move(items);
        // Locked items are unlocked first: the service asks the person (its prompt) and the
        // call waits for the answer, holding nothing else up.
        GList* locked_items = nullptr;
        for (GList* l = job->items.get(); l != nullptr; l = l->next) {
            const bool needed = job->kind == Job::Kind::remove || l == job->items.get();
            if (needed && secret_item_get_locked(static_cast<SecretItem*>(l->data)) != FALSE) {
                locked_items = g_list_append(locked_items, l->data);
            }
        }
        if (locked_items == nullptr) {
            job->store->proceed(*job);
            return;
        }
        secret_service_unlock(job->service.get(), locked_items, job->store->cancellable_,
                              &SecretServiceStore::on_unlocked, job);
        g_list_free(locked_items);
    }

    static void on_unlocked(GObject*, GAsyncResult* result, gpointer data) {
        auto* job = static_cast<Job*>(data);
        GError* error = nullptr;
        GList* unlocked = nullptr;
        secret_service_unlock_finish(job->service.get(), result, &unlocked, &error);
        g_list_free_full(unlocked, g_object_unref);
        if (error != nullptr) {
            job->store->failed(*job, error);
            return;
        }
        // A dismissed prompt unlocks nothing and is no error.
        for (GList* l = job->items.get(); l != nullptr; l = l->next) {
            const bool needed = job->kind == Job::Kind::remove || l == job->items.get();
            if (needed && secret_item_get_locked(static_cast<SecretItem*>(l->data)) != FALSE) {
                job->store->answer_error(*job, locked());
                return;
            }
        }
        job->store->proceed(*job);
    }

    // The items are found and unlocked where needed.
    void proceed(Job& job) {
        auto* first = job.items ? static_cast<SecretItem*>(job.items->data) : nullptr;
        switch (job.kind) {
        case Job::Kind::read:
            if (first == nullptr) {
                answer_read(job, std::nullopt);
            } else if (secret_item_get_secret(first) != nullptr) {
                answer_secret(job, first);
            } else {
                secret_item_load_secret(first, cancellable_, &SecretServiceStore::on_loaded, &job);
            }
            return;
        case Job::Kind::write: {
            // libsecret copies the bytes into its own secure memory.
            const auto bytes = job.value.view();
            ValuePtr value(secret_value_new(reinterpret_cast<const gchar*>(bytes.data()),
                                            static_cast<gssize>(bytes.size()), "text/plain"));
            if (first != nullptr) {
                // An existing item keeps its attributes (the user name among them) and label.
                secret_item_set_secret(first, value.get(), cancellable_,
                                       &SecretServiceStore::on_item_written, &job);
                return;
            }
            // A new one; of two callers creating the same entry at once, the service replaces
            // the item with the same attributes, so the last write wins. A locked default
            // collection is unlocked through the service's prompt first, as above.
            auto all = attributes({{"target", &job.entry.target},
                                   {"user", &job.entry.user},
                                   {"service", &job.entry.service}});
            secret_service_store(job.service.get(), &schema(), all.get(), SECRET_COLLECTION_DEFAULT,
                                 job.entry.target.c_str(), value.get(), cancellable_,
                                 &SecretServiceStore::on_stored, &job);
            return;
        }
        case Job::Kind::remove:
            job.next_delete = job.items.get();
            delete_next(job);
            return;
        }
    }

    static void on_loaded(GObject* item, GAsyncResult* result, gpointer data) {
        auto* job = static_cast<Job*>(data);
        GError* error = nullptr;
        if (secret_item_load_secret_finish(SECRET_ITEM(item), result, &error) == FALSE) {
            job->store->failed(*job, error);
            return;
        }
        job->store->answer_secret(*job, SECRET_ITEM(item));
    }

    void answer_secret(Job& job, SecretItem* item) {
        ValuePtr value(secret_item_get_secret(item));
        if (!value) {
            answer_error(job, {.kind = StoreError::Kind::failed, .text = "the item has no secret"});
            return;
        }
        gsize length = 0;
        const gchar* bytes = secret_value_get(value.get(), &length);
        answer_read(job, SecretBytes({reinterpret_cast<const std::uint8_t*>(bytes), length}));
    }

    static void on_item_written(GObject* item, GAsyncResult* result, gpointer data) {
        auto* job = static_cast<Job*>(data);
        GError* error = nullptr;
        if (secret_item_set_secret_finish(SECRET_ITEM(item), result, &error) == FALSE) {
            job->store->failed(*job, error);
            return;
        }
        job->store->answer_written(*job, {});
    }

    static void on_stored(GObject*, GAsyncResult* result, gpointer data) {
        auto* job = static_cast<Job*>(data);
        GError* error = nullptr;
        if (secret_service_store_finish(job->service.get(), result, &error) == FALSE) {
            job->store->failed(*job, error);
            return;
        }
        job->store->answer_written(*job, {});
    }

    void delete_next(Job& job) {
        if (job.next_delete == nullptr) {
            answer_written(job, {});
            return;
        }
        auto* item = static_cast<SecretItem*>(job.next_delete->data);
        job.next_delete = job.next_delete->next;
        secret_item_delete(item, cancellable_, &SecretServiceStore::on_deleted, &job);
    }

    static void on_deleted(GObject* item, GAsyncResult* result, gpointer data) {
        auto* job = static_cast<Job*>(data);
        GError* error = nullptr;
        if (secret_item_delete_finish(SECRET_ITEM(item), result, &error) == FALSE) {
            ErrorPtr owned(error);
            if (!gone(*owned)) {
                job->store->failed(*job, owned.release());
                return;
            }
        }
        job->store->delete_next(*job);
    }

    // A libsecret call failed. When the service's name has changed hands since the attempt's
    // service was opened (the daemon restarted, or went), the proxy is of no use any more: it
    // is dropped, and the call is made once more on a new one. Every call we make is whole on
    // its own (search, then act), so making it again is safe.
    void failed(Job& job, GError* error) {
        ErrorPtr owned(error);
        if (!job.retried && !stopping_ && !cancelled(*owned) && job.service) {
            const std::string now =
                owner_of_name(g_dbus_proxy_get_connection(G_DBUS_PROXY(job.service.get())));
            if (now != job.owner) {
                if (service_.get() == job.service.get()) {
                    service_.reset();
                }
                job.retried = true;
                job.service.reset();
                job.items.reset();
                job.next_delete = nullptr;
                start(&job);
                return;
            }
        }
        answer_error(job, store_error(*owned, false));
    }

    void answer_error(Job& job, StoreError error) {
        if (job.kind == Job::Kind::read) {
            answer_read(job, std::unexpected(std::move(error)));
        } else {
            answer_written(job, std::unexpected(std::move(error)));
        }
    }

    void answer_read(Job& job, ReadAnswer answer) {
        auto reply = std::move(job.on_read);
        finish(job);
        reply(std::move(answer));
    }

    void answer_written(Job& job, WriteAnswer answer) {
        auto reply = std::move(job.on_written);
        finish(job);
        reply(std::move(answer));
    }

    // Drops the job and starts the next one for its target name.
    void finish(Job& job) {
        auto queue = queues_.find(job.entry.target);
        if (queue == queues_.end() || queue->second.empty() ||
            queue->second.front().get() != &job) {
            return; // answered before it was queued (the store is closing)
        }
        queue->second.pop_front();
        if (queue->second.empty()) {
            queues_.erase(queue);
            return;
        }
        start(queue->second.front().get());
    }

    GMainContext* context_;
    GMainLoop* loop_;
    std::mutex inbox_mutex_;
    std::deque<std::move_only_function<void()>> inbox_;
    GCancellable* cancellable_;
    std::thread thread_;

    // The store's thread only.
    bool stopping_ = false;
    ServicePtr service_;
    std::string owner_;
    std::vector<Job*> opening_; // waiting for the service to open
    std::map<std::string, std::deque<std::unique_ptr<Job>>> queues_; // by target name
};

} // namespace

std::shared_ptr<CredentialStore> system_store() {
    return std::make_shared<SecretServiceStore>();
}

} // namespace parvel::secure
