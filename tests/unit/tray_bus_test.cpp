// The tray icon and the badge on a private session bus of the test's own, with a test
// StatusNotifierWatcher: what a tray host and a dock see of them.

#include <chrono>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "shell/gtk/launcher_entry.hpp"
#include "shell/gtk/tray.hpp"
#include "support/sni_watcher.hpp"

namespace parvel::shell::gtk {
namespace {

using namespace std::chrono_literals;

// Holds one reference to a GVariant and drops it when destroyed. The constructor sinks a floating
// value, so a freshly built GVariant can be handed over directly, and null is a valid empty state.
// Having a move constructor and move assignment suppresses copying, so two holders cannot release
// the same reference.
struct Owned {
    explicit Owned(GVariant* value = nullptr) : v(value ? g_variant_ref_sink(value) : nullptr) {}
    ~Owned() {
        if (v) {
            g_variant_unref(v);
        }
    }
    Owned(Owned&& o) noexcept : v(std::exchange(o.v, nullptr)) {}
    // Swaps rather than releases: the value held before ends up in the source and is dropped when
    // that is destroyed.
    Owned& operator=(Owned&& o) noexcept {
        std::swap(v, o.v);
        return *this;
    }
    [[nodiscard]] std::string text() const {
        if (!v) {
            return "(null)";
        }
        // FALSE leaves out type annotations at the outer level, but GLib still annotates what sits
        // inside a variant. That is why the expected texts below contain forms such as `<uint32
        // 3>` and `<int64 5>`, while a plain int32 prints as `<1>`.
        char* s = g_variant_print(v, FALSE);
        std::string out(s);
        g_free(s);
        return out;
    }
    GVariant* v;
};

// One opaque colour in RGBA byte order, 32 * 32 = 1024 pixels and so 4096 bytes. Only red varies,
// which lets a test tell two icons apart by a single byte.
Image solid(std::string name, std::uint8_t red) {
    Image image{std::move(name), 32, 32, {}};
    for (int i = 0; i < 32 * 32; ++i) {
        image.rgba.insert(image.rgba.end(), {red, 0x68, 0x74, 0xFF});
    }
    return image;
}

// The order of the entries matters to the tests: the tray numbers them from 1 with separators
// included, so "quiet" is item 3 on the bus and "quit" is item 5.
TrayOptions options() {
    return {"main", solid("mark", 0x0B), "Parvel",
            Menu{MenuItem::action("open", "Open"), MenuItem::separator(),
                 MenuItem::check("quiet", "Do Not Disturb", false), MenuItem::separator(),
                 MenuItem::action("quit", "Quit Parvel")}};
}

// Starts a fresh message bus for each test and keeps the connections opened on it. Objects local
// to a test body are destroyed before TearDown runs, so trays, watchers and subscriptions are gone
// by the time their connections close.
class PrivateBus : public ::testing::Test {
protected:
    void SetUp() override {
        bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
        g_test_dbus_up(bus_);
    }

    void TearDown() override {
        // Connections are closed while the bus still runs; the daemon is stopped only after the
        // last of them is released.
        for (auto* c : connections_) {
            g_dbus_connection_close_sync(c, nullptr, nullptr);
            g_object_unref(c);
        }
        g_test_dbus_down(bus_);
        g_object_unref(bus_);
    }

    // Opens a new connection on every call instead of the shared session one, so that the app and
    // the host in a test are separate peers with their own unique names. The fixture keeps the
    // reference, so callers must not unref the result.
    GDBusConnection* connect() {
        GError* error = nullptr;
        // The message bus flag makes GDBus say Hello to the daemon, which is what assigns the
        // unique name the tests compare senders with.
        auto* c = g_dbus_connection_new_for_address_sync(
            g_test_dbus_get_bus_address(bus_),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        EXPECT_TRUE(c) << (error ? error->message : "");
        g_clear_error(&error);
        connections_.push_back(c);
        return c;
    }

    // Runs the main context until `done` holds; false after a generous bound (a hang).
    static bool spin_until(const std::function<bool()>& done,
                           std::chrono::milliseconds bound = 10s) {
        auto end = std::chrono::steady_clock::now() + bound;
        // The condition is tested before anything is dispatched, so one that already holds returns
        // at once without running the main context.
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) {
                return false;
            }
            // A non-blocking iteration keeps the time bound effective, since a blocking one could
            // sleep past it with no event due. The 1 ms pause avoids a busy loop when nothing was
            // dispatched.
            if (!g_main_context_iteration(nullptr, FALSE)) {
                g_usleep(1000);
            }
        }
        return true;
    }

    // The condition never holds, so the whole span is spent dispatching. Tests use it before
    // checking that something has not happened.
    static void spin_for(std::chrono::milliseconds span) {
        spin_until([] { return false; }, span);
    }

    // A method call answered while the main context runs (the callee lives on it too).
    static Owned call(GDBusConnection* from, const std::string& dest, const char* path,
                      const char* interface, const char* method, GVariant* parameters,
                      std::string* error_text = nullptr) {
        // Lives on this stack frame and is filled in by the callback, so the function must not
        // return before `done` is set.
        struct Pending {
            bool done = false;
            GVariant* reply = nullptr;
            std::string error;
        } pending;
        // Asynchronous because the object being called answers from this same thread's main
        // context; a synchronous call would block that thread until it timed out. A floating
        // `parameters` is consumed here. The 5000 ms timeout is shorter than the 10 s bound of
        // spin_until, so a callee that stays silent ends as an error in `pending` rather than as a
        // hang.
        g_dbus_connection_call(
            from, dest.c_str(), path, interface, method, parameters, nullptr,
            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
            [](GObject* c, GAsyncResult* result, gpointer data) {
                auto* p = static_cast<Pending*>(data);
                GError* error = nullptr;
                p->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(c), result, &error);
                if (error) {
                    p->error = error->message;
                    g_error_free(error);
                }
                p->done = true;
            },
            &pending);
        EXPECT_TRUE(spin_until([&] { return pending.done; }));
        // Passing `error_text` means the caller accepts a failure and looks at the message, which
        // is empty on success. Without it, a missing reply fails the test.
        if (error_text) {
            *error_text = pending.error;
        } else {
            EXPECT_TRUE(pending.reply) << method << ": " << pending.error;
        }
        Owned out;
        // The reply already is a full reference and not a floating one, so it is stored directly;
        // the constructor would take a second reference.
        out.v = pending.reply;
        return out;
    }

    // The reply to Get is a tuple holding one variant, so its text has the form `(<value>,)`.
    static Owned property(GDBusConnection* from, const std::string& dest, const char* path,
                          const char* interface, const char* name) {
        return call(from, dest, path, "org.freedesktop.DBus.Properties", "Get",
                    g_variant_new("(ss)", interface, name));
    }

    // Collects the signals of one interface on a connection, printed with their member name.
    struct Signals {
        // Only the interface is filtered; sender, path and member are left open and recorded for
        // the test to check. The callback runs from the main context, so `seen` grows only while a
        // test is spinning or inside `call`.
        Signals(GDBusConnection* bus, const char* interface) : on(bus) {
            id = g_dbus_connection_signal_subscribe(
                on, nullptr, interface, nullptr, nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                [](GDBusConnection*, const char* sender, const char* path, const char*,
                   const char* member, GVariant* parameters, gpointer data) {
                    char* text = g_variant_print(parameters, FALSE);
                    // Member and arguments are joined without a space, so a signal with no
                    // arguments reads `NewIcon()`.
                    static_cast<Signals*>(data)->seen.push_back(
                        {sender, path, std::string(member) + text});
                    g_free(text);
                },
                this, nullptr);
        }
        ~Signals() { g_dbus_connection_signal_unsubscribe(on, id); }
        // The subscription holds the address of this object, so a copy would not receive signals
        // and would unsubscribe the same id a second time.
        Signals(const Signals&) = delete;
        Signals& operator=(const Signals&) = delete;
        struct Seen {
            std::string sender, path, text;
        };
        GDBusConnection* on;
        guint id;
        std::vector<Seen> seen;
    };

    GTestDBus* bus_ = nullptr;
    std::vector<GDBusConnection*> connections_;
};

using TrayOnBus = PrivateBus;

// Follows one tray from registration through reads, clicks and changes. The steps build on each
// other: item numbers, the layout revision and the signal counts depend on what was done earlier
// in the test.
TEST_F(TrayOnBus, RegistersWithTheWatcherAndServesItsItemAndMenu) {
    GDBusConnection* app = connect();
    GDBusConnection* host = connect();
    test::SniWatcher watcher(host, true);
    ASSERT_TRUE(spin_until([&] { return watcher.owned(); }));

    std::vector<TrayClick> clicks;
    std::vector<std::string> chosen;
    GtkTray tray(app, options(),
                 {[&](TrayClick c) { clicks.push_back(c); },
                  [&](std::string_view id) { chosen.emplace_back(id); }});
    ASSERT_TRUE(spin_until([&] { return tray.shown(); }));
    ASSERT_EQ(watcher.registrations().size(), 1u);
    const auto& item = watcher.registrations()[0];
    // The item registers under a name made from the process id and the number 1, while the message
    // itself comes from the app's unique name.
    EXPECT_EQ(item.service, item_bus_name(::getpid(), 1));
    EXPECT_EQ(item.sender, g_dbus_connection_get_unique_name(app));

    const char* sni = "org.kde.StatusNotifierItem";
    EXPECT_EQ(property(host, item.service, "/StatusNotifierItem", sni, "ToolTip").text(),
              "(<('', @a(iiay) [], 'Parvel', '')>,)");
    EXPECT_EQ(property(host, item.service, "/StatusNotifierItem", sni, "Id").text(), "(<'main'>,)");
    EXPECT_EQ(property(host, item.service, "/StatusNotifierItem", sni, "Menu").text(),
              "(<objectpath '/MenuBar'>,)");
    // Reads the icon the way a host would: it unpacks the variant, expects exactly one pixmap of
    // 32 by 32, and returns its raw bytes.
    auto pixmap_of = [&] {
        auto reply = property(host, item.service, "/StatusNotifierItem", sni, "IconPixmap");
        GVariant* value = nullptr;
        g_variant_get(reply.v, "(v)", &value);
        Owned pixmaps(value);
        EXPECT_EQ(g_variant_n_children(pixmaps.v), 1u);
        gint32 w = 0, h = 0;
        GVariant* bytes = nullptr;
        g_variant_get_child(pixmaps.v, 0, "(ii@ay)", &w, &h, &bytes);
        Owned data(bytes);
        gsize n = 0;
        const auto* p = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(data.v, &n, 1));
        EXPECT_EQ(w, 32);
        EXPECT_EQ(h, 32);
        return std::vector<std::uint8_t>(p, p + n);
    };
    auto first = pixmap_of();
    ASSERT_EQ(first.size(), 32u * 32u * 4u);
    // The image goes in as RGBA and comes out as ARGB in network byte order: 0B 68 74 FF becomes
    // FF 0B 68 74.
    EXPECT_EQ((std::vector<std::uint8_t>(first.begin(), first.begin() + 4)),
              (std::vector<std::uint8_t>{0xFF, 0x0B, 0x68, 0x74}));

    // The left button activates; the host never gets a menu from it.
    call(host, item.service, "/StatusNotifierItem", sni, "Activate", g_variant_new("(ii)", 4, 5));
    call(host, item.service, "/StatusNotifierItem", sni, "Scroll",
         g_variant_new("(is)", 1, "vertical"));
    // `call` returns only once the method is answered, so both effects can be checked at once.
    // Activate gave one click and Scroll was answered without adding another.
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(clicks[0].button, MouseButton::left);
    EXPECT_EQ(clicks[0].state, ButtonState::released);

    const char* menu = "com.canonical.dbusmenu";
    const char* labels[] = {"label", nullptr};
    // Parent 0 is the root and depth -1 asks for all levels. Only `label` is requested, so the
    // separators 2 and 4 come back with no properties. The leading 1 is the layout revision.
    EXPECT_EQ(call(host, item.service, "/MenuBar", menu, "GetLayout",
                   g_variant_new("(ii^as)", 0, -1, labels))
                  .text(),
              "(1, (0, {}, [<(1, {'label': <'Open'>}, @av [])>, "
              "<(2, @a{sv} {}, @av [])>, <(3, {'label': <'Do Not Disturb'>}, @av [])>, "
              "<(4, @a{sv} {}, @av [])>, <(5, {'label': <'Quit Parvel'>}, @av [])>]))");
    EXPECT_EQ(property(host, item.service, "/MenuBar", menu, "Version").text(), "(<uint32 3>,)");
    call(host, item.service, "/MenuBar", menu, "Event",
         g_variant_new("(isvu)", 3, "clicked", g_variant_new_int32(0), 0u));
    // The host sends the number 3, and the callback receives the id the menu was built with.
    EXPECT_EQ(chosen, (std::vector<std::string>{"quiet"}));

    // Changes reach the host as the interfaces' signals.
    Signals menu_signals(host, menu);
    Signals item_signals(host, sni);
    ASSERT_TRUE(tray.set_checked("quiet", true));
    // "open" is a plain action, so it cannot be checked. The refusal must not send a signal
    // either, as the exact count below would then not be met.
    EXPECT_FALSE(tray.set_checked("open", true));
    EXPECT_EQ(call(host, item.service, "/MenuBar", menu, "GetProperty",
                   g_variant_new("(is)", 3, "toggle-state"))
                  .text(),
              "(<1>,)");
    ASSERT_TRUE(tray.set_icon(solid("mark-dot", 0xB4)));
    auto menu2 = options().menu;
    menu2.pop_back();
    ASSERT_TRUE(tray.set_menu(menu2));
    // The two menu signals come from set_checked and set_menu, and the one item signal from
    // set_icon.
    ASSERT_TRUE(
        spin_until([&] { return menu_signals.seen.size() == 2 && item_signals.seen.size() == 1; }));
    EXPECT_EQ(menu_signals.seen[0].text,
              "ItemsPropertiesUpdated([(3, {'toggle-state': <1>})], [])");
    // Dropping the last entry changes the structure, so the revision goes from the 1 seen in
    // GetLayout to 2, with 0 naming the root as the changed parent.
    EXPECT_EQ(menu_signals.seen[1].text, "LayoutUpdated(2, 0)");
    EXPECT_EQ(menu_signals.seen[0].path, "/MenuBar");
    EXPECT_EQ(item_signals.seen[0].text, "NewIcon()");
    EXPECT_EQ(item_signals.seen[0].path, "/StatusNotifierItem");
    EXPECT_EQ(item_signals.seen[0].sender, g_dbus_connection_get_unique_name(app));
    auto second = pixmap_of();
    ASSERT_EQ(second.size(), first.size());
    // Index 1 is red because byte 0 is alpha.
    EXPECT_EQ(second[1], 0xB4) << "the new icon's red channel";
}

// No watcher: the tray exists and is not shown. A watcher that appears gets the item; one that
// leaves takes the icon away; the next one gets it again.
TEST_F(TrayOnBus, FollowsTheWatcherAndItsHost) {
    GDBusConnection* app = connect();
    std::vector<TrayClick> clicks;
    GtkTray tray(app, options(), {[&](TrayClick c) { clicks.push_back(c); }, {}});
    spin_for(300ms);
    EXPECT_FALSE(tray.shown());

    {
        test::SniWatcher hostless(connect(), false);
        // Registration and visibility are separate: the item is registered with this watcher, yet
        // the tray stays hidden for lack of a host.
        ASSERT_TRUE(spin_until([&] { return hostless.registrations().size() == 1; }));
        spin_for(300ms);
        EXPECT_FALSE(tray.shown()) << "a watcher without a host shows nothing";
    }
    GDBusConnection* second = connect();
    // Held by pointer so that it can be destroyed in the middle of the test while its connection
    // stays open.
    auto watcher = std::make_unique<test::SniWatcher>(second, true);
    ASSERT_TRUE(spin_until([&] { return watcher->registrations().size() == 1; }));
    ASSERT_TRUE(spin_until([&] { return tray.shown(); }));
    watcher.reset();
    ASSERT_TRUE(spin_until([&] { return !tray.shown(); }));
    // A watcher on another connection, after a restart of the panel.
    test::SniWatcher third(connect(), true);
    ASSERT_TRUE(spin_until([&] { return third.registrations().size() == 1; }));
    ASSERT_TRUE(spin_until([&] { return tray.shown(); }));
}

TEST(TrayWithoutBus, KeepsItsStateAndIsNotShown) {
    // With a null connection the setters still succeed and work on the stored menu and icon. The
    // unknown id "loud" is still refused, so checking ids does not depend on a bus.
    GtkTray tray(nullptr, options(), {});
    EXPECT_FALSE(tray.shown());
    EXPECT_TRUE(tray.set_icon(solid("mark-dot", 0xB4)));
    EXPECT_TRUE(tray.set_menu(options().menu));
    EXPECT_TRUE(tray.set_checked("quiet", true));
    auto unknown = tray.set_checked("loud", true);
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error(), "the tray menu has no check item loud");
}

using LauncherEntryOnBus = PrivateBus;

TEST_F(LauncherEntryOnBus, UpdateSignalCarriesTheCount) {
    GDBusConnection* app = connect();
    GDBusConnection* dock = connect();
    Signals seen(dock, "com.canonical.Unity.LauncherEntry");
    ASSERT_TRUE(emit_launcher_entry(app, 5));
    // A count of 0 is sent as well, with `count-visible` false, so a dock that showed 5 is told to
    // hide the badge. Staying silent would leave the old number standing.
    ASSERT_TRUE(emit_launcher_entry(app, 0));
    ASSERT_TRUE(spin_until([&] { return seen.seen.size() == 2; }));
    EXPECT_EQ(seen.seen[0].text, "Update('application://com.parvel.desktop.desktop', "
                                 "{'count': <int64 5>, 'count-visible': <true>})");
    EXPECT_EQ(seen.seen[1].text, "Update('application://com.parvel.desktop.desktop', "
                                 "{'count': <int64 0>, 'count-visible': <false>})");
    EXPECT_EQ(seen.seen[0].path, "/com/parvel/desktop/LauncherEntry");
    EXPECT_EQ(seen.seen[0].sender, g_dbus_connection_get_unique_name(app));

    // A missing bus is reported as an error value the caller can show.
    auto no_bus = emit_launcher_entry(nullptr, 5);
    ASSERT_FALSE(no_bus);
    EXPECT_EQ(no_bus.error(), "the taskbar badge needs the session bus");
}

} // namespace
} // namespace parvel::shell::gtk
