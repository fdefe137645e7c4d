// update_check and update_install through parvel-headless against a loopback update service
// (tests/peers/update-server.mjs) with the test CA. The installer is a Debian package dpkg-deb
// builds and the signatures are the minisign tool's, both made at test time; the headless host
// reports the installer it would start instead of starting it.

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>

#include "core/base64.hpp"
#include "support/headless.hpp"
#include "support/programs.hpp"
#include "support/temp_dir.hpp"

namespace {

using parvel::Json;
using parvel::testing::Headless;
using parvel::testing::NodePeer;
using parvel::testing::read_file;
using parvel::testing::TempDir;
using parvel::testing::write_file;
namespace fs = std::filesystem;

std::string b64(std::string_view s) {
    return parvel::base64_encode(
        std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
}

void run(std::vector<std::string> args) {
    if (parvel::testing::run_program(args) != 0) {
        throw std::runtime_error(args.front() + " failed");
    }
}

constexpr std::size_t description_cap = std::size_t{4} << 20;
constexpr const char* too_large = "the updater response is larger than 4 MiB";

constexpr const char* offered_comment = "timestamp:1\tfile:update.deb\tversion:2.0.0";

class UpdateFlow : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = std::make_unique<TempDir>();
        const TempDir& d = *dir_;
        parvel::testing::make_test_certificates(d / "certs");
        for (const char* key : {"a", "b"}) {
            run({PARVEL_MINISIGN, "-G", "-W", "-p", (d / (std::string(key) + ".pub")).string(),
                 "-s", (d / (std::string(key) + ".key")).string()});
        }
        pubkey_ = b64(read_file(d / "a.pub"));

        // A real package, large enough to arrive in many chunks; stored uncompressed so that
        // its size is known ahead.
        const fs::path root = d / "pkg";
        fs::create_directories(root / "DEBIAN");
        fs::create_directories(root / "usr/share/parvel-update-test");
        write_file(root / "DEBIAN/control",
                   "Package: parvel-update-test\nVersion: 2.0.0\nArchitecture: all\n"
                   "Maintainer: Parvel Tests <tests@example.invalid>\n"
                   "Description: update test package\n");
        std::string payload;
        for (unsigned i = 0, x = 1; i < 400000; ++i) {
            x = x * 1103515245U + 12345U;
            payload.push_back(static_cast<char>(x >> 24));
        }
        write_file(root / "usr/share/parvel-update-test/payload", payload);
        run({"dpkg-deb", "--root-owner-group", "-Znone", "--build", root.string(),
             (d / "update.deb").string()});
        deb_ = read_file(d / "update.deb");

        std::string tampered = deb_;
        tampered[tampered.size() - 100] = static_cast<char>(tampered[tampered.size() - 100] ^ 1);
        write_file(d / "tampered.deb", tampered);
        write_file(d / "not-installer.bin", "#!/bin/sh\necho not a package\n");

        const std::string good = sign("update.deb", "a", offered_comment);
        // The trusted comment changed after signing: only the global signature notices.
        std::string comment_changed = parvel::testing::read_file(d / "update.deb.minisig");
        comment_changed.replace(comment_changed.find("version:2.0.0"), 13, "version:2.0.1");
        auto entry = [](const std::string& file, const std::string& signature) {
            return Json{{"url", "{{origin}}/files/" + file}, {"signature", signature}};
        };
        auto release = [](const std::string& version, const Json& platform_entry) {
            return Json{{"version", version},
                        {"notes", "Fixes"},
                        {"pub_date", "2026-12-01T10:00:00Z"},
                        {"platforms", {{"linux-x86_64-deb", platform_entry}}}};
        };
        auto served = [](const fs::path& file) {
            return Json{{"status", 200}, {"file", file.string()}};
        };
        auto desc = [](Json body) { return Json{{"status", 200}, {"json", std::move(body)}}; };

        Json routes = Json::object();
        routes["/files/update.deb"] = served(d / "update.deb");
        routes["/files/chunked.deb"] = served(d / "update.deb");
        routes["/files/chunked.deb"]["chunked"] = true;
        routes["/files/cut.deb"] = served(d / "update.deb");
        routes["/files/cut.deb"]["cut"] = 100000;
        routes["/files/tampered.deb"] = served(d / "tampered.deb");
        routes["/files/not-installer.bin"] = served(d / "not-installer.bin");
        routes["/go/update.deb"] = Json{{"status", 302}, {"location", "/files/update.deb"}};
        routes["/204"] = Json{{"status", 204}};
        routes["/hold"] = Json{{"hold", true}};
        routes["/500"] = Json{{"status", 500}, {"body", "down"}};
        routes["/garbage"] = Json{{"status", 200}, {"body", "<html>not a release</html>"}};

        routes["/good"] = desc(release("v2.0.0", entry("update.deb", good)));
        routes["/legacy"] =
            desc(Json{{"version", "2.0.0"},
                      {"url", "{{origin}}/files/update.deb"},
                      {"signature", sign("update.deb", "a", offered_comment, true)}});
        routes["/chunked"] = desc(release("2.0.0", entry("chunked.deb", good)));
        routes["/redirected"] = desc(
            Json{{"version", "2.0.0"}, {"url", "{{origin}}/go/update.deb"}, {"signature", good}});
        routes["/cut"] = desc(release("2.0.0", entry("cut.deb", good)));
        routes["/missing"] = desc(release("2.0.0", entry("missing.deb", good)));
        routes["/other-key"] =
            desc(release("2.0.0", entry("update.deb", sign("update.deb", "b", offered_comment))));
        routes["/tampered"] = desc(release("2.0.0", entry("tampered.deb", good)));
        routes["/comment"] = desc(release("2.0.0", entry("update.deb", b64(comment_changed))));
        routes["/truncated"] = desc(release("2.0.0", entry("update.deb", good.substr(0, 60))));
        routes["/not-base64"] = desc(release("2.0.0", entry("update.deb", "@@not base64@@")));
        routes["/version-1.9"] = desc(release(
            "2.0.0", entry("update.deb", sign("update.deb", "a",
                                              "timestamp:1\tfile:update.deb\tversion:1.9.0"))));
        routes["/not-installer"] = desc(release(
            "2.0.0", entry("not-installer.bin", sign("not-installer.bin", "a", offered_comment))));
        routes["/same"] = desc(release("0.1.0", entry("update.deb", good)));
        routes["/pre"] = desc(release("0.1.0-rc.1", entry("update.deb", good)));
        routes["/pre-above"] = desc(release("0.1.1-rc.1", entry("update.deb", good)));
        routes["/no-url"] = desc(Json{{"version", "2.0.0"}, {"signature", good}});
        routes["/no-signature"] = desc(Json{{"version", "2.0.0"}, {"url", "{{origin}}/x"}});
        routes["/arch-only"] = desc(Json{
            {"version", "2.0.0"}, {"platforms", {{"linux-x86_64", entry("update.deb", good)}}}});
        routes["/other-platform"] = desc(Json{
            {"version", "2.0.0"}, {"platforms", {{"windows-x86_64", entry("update.deb", good)}}}});
        // Descriptions at and over the 4 MiB cap, with their length announced or not.
        const Json big = release("2.0.0", entry("update.deb", good));
        auto sized = [&](std::size_t bytes, bool chunked) {
            Json route = desc(big);
            route["bodyBytes"] = bytes;
            route["chunked"] = chunked;
            return route;
        };
        routes["/at-cap"] = sized(description_cap, false);
        routes["/at-cap-chunked"] = sized(description_cap, true);
        routes["/over-cap"] = sized(description_cap + 1, false);
        routes["/over-cap-chunked"] = sized(description_cap + 1, true);
        routes["/64-mib"] = sized(std::size_t{64} << 20, true);
        routes["/500-64-mib"] = sized(std::size_t{64} << 20, true);
        routes["/500-64-mib"]["status"] = 500;
        write_file(d / "routes.json", routes.dump());
        server_ = std::make_unique<NodePeer>(
            "update-server.mjs",
            std::vector<std::string>{(d / "certs").string(), (d / "routes.json").string()});
        origin_ = "https://127.0.0.1:" + std::to_string(server_->ports().at("port").get<int>());
    }
    static void TearDownTestSuite() {
        server_.reset();
        dir_.reset();
    }

    // The base64 text of the signature file `key` makes for a file of the suite's folder.
    static std::string sign(const std::string& file, const std::string& key,
                            const std::string& comment, bool legacy = false) {
        const TempDir& d = *dir_;
        std::vector<std::string> args = {
            PARVEL_MINISIGN,     "-S", "-s",   (d / (key + ".key")).string(), "-m",
            (d / file).string(), "-t", comment};
        if (legacy) {
            args.push_back("-l");
        }
        run(args);
        return b64(read_file(d / (file + ".minisig")));
    }

    // parvel-headless with the test CA, temporary files in a folder of the test's and the
    // given update settings (paths on the update server become its URLs).
    std::unique_ptr<Headless> start(const std::vector<std::string>& endpoints,
                                    std::optional<std::string> pubkey = pubkey_) {
        std::vector<std::string> args = {"--data-dir", (data_ / "data").string(), "--ca-file",
                                         (*dir_ / "certs/ca.pem").string()};
        for (const auto& endpoint : endpoints) {
            args.push_back("--update-endpoint");
            args.push_back(endpoint.starts_with("/") ? origin_ + endpoint : endpoint);
        }
        if (pubkey) {
            args.push_back("--update-pubkey");
            args.push_back(*pubkey);
        }
        fs::create_directories(data_ / "tmp");
        return std::make_unique<Headless>(parvel::testing::HeadlessOptions{
            .args = args, .launch = {}, .env = {{"TMPDIR", (data_ / "tmp").string()}}});
    }

    // The update folders left in the test's temporary folder.
    std::vector<fs::path> update_folders() const {
        std::vector<fs::path> out;
        for (const auto& entry : fs::directory_iterator(data_ / "tmp")) {
            out.push_back(entry.path());
        }
        return out;
    }

    static bool has_install_line(Headless& h) {
        h.drain();
        return std::ranges::any_of(h.lines(), [](const Json& l) { return l.contains("install"); });
    }

    // Requests the update server received since the last call.
    static std::vector<Json> requests() {
        auto& process = server_->process();
        process.drain();
        std::vector<Json> out(process.lines().begin() + static_cast<long>(requests_seen_),
                              process.lines().end());
        requests_seen_ = process.lines().size();
        return out;
    }

    static inline std::unique_ptr<TempDir> dir_;
    static inline std::unique_ptr<NodePeer> server_;
    static inline std::string origin_;
    static inline std::string pubkey_;
    static inline std::string deb_;
    static inline std::size_t requests_seen_ = 1; // the first line gives the port
    TempDir data_;
};

TEST_F(UpdateFlow, OffWithoutBothSettings) {
    struct Case {
        const char* name;
        std::vector<std::string> endpoints;
        std::optional<std::string> pubkey;
    };
    const Case cases[] = {
        {"shipped configuration", {}, std::nullopt},
        {"endpoint without key", {"/good"}, std::nullopt},
        {"key without endpoint", {}, pubkey_},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto h = start(c.endpoints, c.pubkey);
        EXPECT_EQ(h->call("desktop_state")["ok"]["updates"], false);
        EXPECT_EQ(h->call("update_check"), (Json{{"id", 2}, {"ok", nullptr}}));
        EXPECT_EQ(h->call_error("update_install", {{"progress", 1}}), "updates are not configured");
        h->drain();
        const auto menu =
            std::ranges::find_if(h->lines(), [](const Json& l) { return l.contains("menu_bar"); });
        ASSERT_NE(menu, h->lines().end());
        EXPECT_EQ(menu->dump().find("Check for Updates"), std::string::npos);
        EXPECT_EQ(h->finish(), 0);
    }
    EXPECT_TRUE(requests().empty());

    // Both given: the flag, and the menu item that asks the page to check.
    auto h = start({"/good"});
    EXPECT_EQ(h->call("desktop_state")["ok"]["updates"], true);
    h->drain();
    const auto menu =
        std::ranges::find_if(h->lines(), [](const Json& l) { return l.contains("menu_bar"); });
    ASSERT_NE(menu, h->lines().end());
    EXPECT_NE(menu->dump().find(R"({"kind":"action","id":"updates","text":"Check for Updates…"})"),
              std::string::npos);
    EXPECT_EQ(h->finish(), 0);
}

TEST_F(UpdateFlow, CheckFollowsTheEndpointRules) {
    const Json offer = {{"version", "2.0.0"}, {"notes", "Fixes"}};
    const std::string refused = "https://127.0.0.1:1/nothing-listens";
    struct Case {
        const char* name;
        std::vector<std::string> endpoints;
        Json ok;           // the answer, when there is one
        std::string error; // otherwise the rejection's beginning
    };
    const Case cases[] = {
        {"valid description, version written with v", {"/good"}, offer, {}},
        {"500, then a valid one", {"/500", "/good"}, offer, {}},
        {"204 stops the search", {"/204", "/good"}, nullptr, {}},
        {"same version", {"/same"}, nullptr, {}},
        {"pre-release below the release", {"/pre"}, nullptr, {}},
        {"pre-release above",
         {"/pre-above"},
         Json{{"version", "0.1.1-rc.1"}, {"notes", "Fixes"}},
         {}},
        {"architecture-only platform key",
         {"/arch-only"},
         Json{{"version", "2.0.0"}, {"notes", nullptr}},
         {}},
        {"only failures with no error",
         {"/500", "/404-route"},
         {},
         "Could not fetch a valid release JSON from the remote"},
        {"unparsable description remembered",
         {"/garbage", "/500"},
         {},
         "the updater response is not valid JSON: "},
        {"transport failure remembered", {refused, "/500"}, {}, "error sending request"},
        {"no url", {"/no-url"}, {}, "the `url` field was not set on the updater response"},
        {"no signature",
         {"/no-signature"},
         {},
         "the `signature` field was not set on the updater response"},
        {"no entry for this platform",
         {"/other-platform"},
         {},
         "none of the platforms `linux-x86_64-deb`, `linux-x86_64` was found in the `platforms` "
         "object of the updater response"},
        {"plain http endpoint",
         {"http://127.0.0.1:1/good"},
         {},
         "The configured updater endpoint must use a secure protocol like `https`."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto h = start(c.endpoints);
        const Json answer = h->call("update_check");
        if (c.error.empty()) {
            EXPECT_EQ(answer.value("ok", Json("no answer")), c.ok) << answer.dump();
        } else {
            ASSERT_TRUE(answer.contains("err")) << answer.dump();
            EXPECT_TRUE(answer["err"].get<std::string>().starts_with(c.error)) << answer.dump();
        }
        EXPECT_EQ(h->finish(), 0);
    }
}

TEST_F(UpdateFlow, DescriptionsOverTheCapAreRefused) {
    for (const char* endpoint : {"/at-cap", "/at-cap-chunked"}) {
        SCOPED_TRACE(endpoint);
        auto h = start({endpoint});
        const Json answer = h->call("update_check");
        ASSERT_TRUE(answer.contains("ok")) << answer.dump().substr(0, 300);
        EXPECT_EQ(answer["ok"]["version"], "2.0.0");
        const auto notes = answer["ok"]["notes"].get<std::string>();
        EXPECT_GT(notes.size(), description_cap - 1024);
        EXPECT_EQ(notes.find_first_not_of('x'), std::string::npos);
        EXPECT_EQ(h->finish(), 0);
    }
    struct Case {
        const char* name;
        std::vector<std::string> endpoints;
        Json ok;           // the answer, when there is one
        std::string error; // otherwise the rejection
    };
    const Case cases[] = {
        {"one byte over, announced", {"/over-cap"}, {}, too_large},
        {"one byte over, not announced", {"/over-cap-chunked"}, {}, too_large},
        {"64 MiB, not announced", {"/64-mib"}, {}, too_large},
        {"the next endpoint is asked", {"/64-mib", "/good"}, "2.0.0", {}},
        {"remembered over a later 500", {"/over-cap", "/500"}, {}, too_large},
        {"a 500's body is not a description, whatever its size",
         {"/500-64-mib"},
         {},
         "Could not fetch a valid release JSON from the remote"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto h = start(c.endpoints);
        const Json answer = h->call("update_check");
        if (c.error.empty()) {
            ASSERT_TRUE(answer.contains("ok")) << answer.dump().substr(0, 300);
            EXPECT_EQ(answer["ok"]["version"], c.ok);
        } else {
            // Only the beginning of a wrong answer is shown: it may hold 64 MiB of notes.
            ASSERT_TRUE(answer.contains("err")) << answer.dump().substr(0, 300);
            EXPECT_EQ(answer["err"], c.error);
        }
        EXPECT_EQ(h->finish(), 0);
    }
}

TEST_F(UpdateFlow, RequestsCarryThePlaceholdersTheAcceptTypeAndTheUpdatersName) {
    (void)requests();
    auto h = start({"/500?v={{current_version}}&t={{target}}",
                    "/good?a=%7B%7Barch%7D%7D&b=%7b%7bbundle_type%7d%7d&u={{unknown}}"});
    EXPECT_EQ(h->call("update_check")["ok"]["version"], "2.0.0");
    const auto seen = requests();
    ASSERT_EQ(seen.size(), 2U);
    EXPECT_EQ(seen[0]["path"], "/500?v=0.1.0&t=linux");
    EXPECT_EQ(seen[1]["path"], "/good?a=x86_64&b=deb&u={{unknown}}");
    for (const auto& request : seen) {
        EXPECT_EQ(request["accept"], "application/json");
        EXPECT_EQ(request["userAgent"], "Parvel-Updater/0.1.0");
    }
    EXPECT_EQ(h->finish(), 0);
}

TEST_F(UpdateFlow, QuittingDuringASearchDoesNotWaitForIt) {
    (void)requests();
    auto h = start({"/hold"});
    h->send(Json{{"id", 1}, {"cmd", "update_check"}, {"args", Json::object()}});
    server_->process().wait_for([](const Json& l) { return l.value("path", "") == "/hold"; });
    h->signal(SIGTERM);
    EXPECT_EQ(h->wait_exit(std::chrono::seconds(10)), 0);
}

TEST_F(UpdateFlow, RefusedInstallsLeaveNothingBehind) {
    struct Case {
        const char* name;
        const char* endpoint;
        std::string error; // the rejection's beginning
    };
    const Case cases[] = {
        {"no update", "/204", "no update"},
        {"description over the cap", "/64-mib", too_large},
        {"same version", "/same", "no update"},
        {"description error", "/no-url", "the `url` field was not set on the updater response"},
        {"download of 404", "/missing", "Download request failed with status: 404 Not Found"},
        {"download ends early", "/cut",
         "error reading a response body: Transferred a partial file"},
        {"signed by another key", "/other-key",
         "The signature was created with a different key than the one provided"},
        {"installer byte changed", "/tampered", "The signature verification failed"},
        {"trusted comment changed", "/comment", "The signature verification failed"},
        {"truncated signature", "/truncated", "invalid signature: "},
        {"signature not base64", "/not-base64", "invalid signature: not base64 text"},
        {"signed for another version", "/version-1.9",
         "the signature is for version 1.9.0, not the offered version 2.0.0"},
        {"signed, but not a package", "/not-installer", "invalid updater binary format"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto h = start({c.endpoint});
        const Json answer = h->call("update_install", {{"progress", 9}});
        ASSERT_TRUE(answer.contains("err")) << answer.dump();
        const auto error = answer["err"].get<std::string>();
        EXPECT_TRUE(error.starts_with(c.error)) << error;
        EXPECT_FALSE(error.empty());
        EXPECT_FALSE(has_install_line(*h));
        EXPECT_TRUE(update_folders().empty());
        EXPECT_EQ(h->finish(), 0); // still running until its input ended
    }
}

TEST_F(UpdateFlow, InstallsTheVerifiedPackageWithProgress) {
    struct Case {
        const char* name;
        const char* endpoint;
        bool total_known;
    };
    const Case cases[] = {
        {"prehashed signature", "/good", true},
        {"legacy signature, no platforms", "/legacy", true},
        {"download redirected", "/redirected", true},
        {"no Content-Length", "/chunked", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        (void)requests();
        auto h = start({c.endpoint});
        h->send(Json{{"id", 1}, {"cmd", "update_install"}, {"args", {{"progress", 4}}}});
        const Json install = h->wait_for([](const Json& l) { return l.contains("install"); },
                                         std::chrono::seconds(30));
        EXPECT_EQ(h->wait_exit(), 0);
        h->drain();

        std::uint64_t last = 0;
        std::size_t messages = 0;
        for (const auto& line : h->lines()) {
            if (line.value("channel", 0) != 4) {
                continue;
            }
            ++messages;
            const std::uint64_t received = line["json"]["received"];
            EXPECT_GT(received, last);
            last = received;
            EXPECT_EQ(line["json"]["total"], c.total_known ? Json(deb_.size()) : Json(nullptr));
        }
        EXPECT_EQ(last, deb_.size());
        EXPECT_GT(messages, 1U);

        EXPECT_EQ(install["install"]["kind"], "deb");
        EXPECT_EQ(install["install"]["args"], Json::array());
        const fs::path file = install["install"]["file"].get<std::string>();
        EXPECT_EQ(read_file(file), deb_);
        // A folder of its own in the temporary folder, closed to other users.
        EXPECT_EQ(file.parent_path().parent_path(), data_ / "tmp");
        struct stat st {};
        ASSERT_EQ(::stat(file.parent_path().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700U);

        // The install line comes before the exit, and the call itself is never answered.
        const auto& lines = h->lines();
        const auto at_install =
            std::ranges::find_if(lines, [](const Json& l) { return l.contains("install"); });
        const auto at_exit =
            std::ranges::find_if(lines, [](const Json& l) { return l.contains("exit"); });
        EXPECT_LT(at_install, at_exit);
        EXPECT_TRUE(
            std::ranges::none_of(lines, [](const Json& l) { return l.value("id", 0) == 1; }));
        for (const auto& request : requests()) {
            if (request["path"].get<std::string>().starts_with("/files/")) {
                EXPECT_EQ(request["accept"], "application/octet-stream");
                EXPECT_EQ(request["userAgent"], "Parvel-Updater/0.1.0");
            }
        }
        fs::remove_all(file.parent_path());
    }
}

TEST_F(UpdateFlow, AnInstallerStartingWhileTheWindowHidesEndsCleanly) {
    auto h = start({"/good"});
    // The first close's explanation is answered at once; the window then leaves full screen and
    // waits to hide while the update installs and the application makes way for its installer.
    h->send(Json{{"dialog", "message"}, {"answer", true}});
    h->send(Json{{"window", "fullscreen"}});
    h->send(Json{{"window", "close"}});
    h->send(Json{{"id", 1}, {"cmd", "update_install"}, {"args", {{"progress", 1}}}});
    h->wait_for([](const Json& l) { return l.contains("install"); }, std::chrono::seconds(30));
    EXPECT_EQ(h->wait_exit(), 0);
    EXPECT_EQ(h->stderr_text(), "");
}

TEST_F(UpdateFlow, TwoInstallsAtOnceStartOneInstaller) {
    auto h = start({"/good"});
    for (int id : {1, 2}) {
        h->send(Json{{"id", id}, {"cmd", "update_install"}, {"args", {{"progress", id}}}});
    }
    EXPECT_EQ(h->wait_exit(std::chrono::seconds(30)), 0);
    h->drain();
    EXPECT_EQ(
        std::ranges::count_if(h->lines(), [](const Json& l) { return l.contains("install"); }), 1);
    // The other one was refused if it reached the installer's start before the end, and cut
    // short by the application making way for the installer if it was still downloading then,
    // or still about to send its request when the exit closed the HTTP client; it may also have
    // had no answer at all.
    for (const auto& line : h->lines()) {
        if (line.contains("id")) {
            const std::string error = line.value("err", "");
            EXPECT_TRUE(error == "an update is already being installed" || error == "aborted" ||
                        error == "error sending request: the client is closed")
                << line.dump();
        }
    }
}

TEST_F(UpdateFlow, TheUnsavedChangesGuardDecides) {
    for (const bool discard : {false, true}) {
        SCOPED_TRACE(discard ? "discarded" : "kept");
        auto h = start({"/good"});
        EXPECT_TRUE(h->call("set_unsaved", {{"on", true}}).contains("ok"));
        h->send(Json{{"id", 50}, {"cmd", "update_install"}, {"args", {{"progress", 4}}}});
        // The question comes only once the download is verified.
        (void)h->wait_for([](const Json& l) { return l.value("dialog", "") == "message"; },
                          std::chrono::seconds(30));
        h->drain();
        EXPECT_EQ(std::ranges::count_if(h->lines(),
                                        [](const Json& l) { return l.contains("channel"); }) > 0,
                  true);
        EXPECT_EQ(update_folders().size(), 1U);
        h->send(Json{{"dialog", "message"}, {"answer", discard}});
        if (!discard) {
            const Json answer = h->wait_for([](const Json& l) { return l.value("id", 0) == 50; });
            EXPECT_EQ(answer, (Json{{"id", 50}, {"ok", false}}));
            EXPECT_FALSE(has_install_line(*h));
            EXPECT_TRUE(update_folders().empty());
            EXPECT_EQ(h->finish(), 0);
        } else {
            const Json install = h->wait_for([](const Json& l) { return l.contains("install"); });
            EXPECT_EQ(read_file(install["install"]["file"].get<std::string>()), deb_);
            EXPECT_EQ(h->wait_exit(), 0);
        }
    }
}

} // namespace
