// Saving files through parvel-headless: the dialog answers are queued as the user's choices.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>
#include <sys/xattr.h>
#endif

#include <gtest/gtest.h>

#include "support/headless.hpp"

namespace parvel::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* origin = "https://app.example.test";

#ifdef _WIN32
// Whether the volume holding `dir` keeps named streams (NTFS does; FAT and Wine's folders do
// not).
bool marks_supported(const fs::path& dir) {
    const std::wstring root = fs::absolute(dir).root_path().wstring();
    DWORD flags = 0;
    return ::GetVolumeInformationW(root.c_str(), nullptr, 0, nullptr, nullptr, &flags, nullptr,
                                   0) &&
           (flags & FILE_NAMED_STREAMS) != 0;
}

// The file's Zone.Identifier stream.
std::optional<std::string> download_mark(const fs::path& file) {
    const fs::path stream = file.native() + std::wstring(L":Zone.Identifier");
    if (!fs::exists(stream)) {
        return std::nullopt;
    }
    return read_file(stream);
}

// The mark of a file saved from the web client: from the internet zone, without the origin.
const std::string expected_mark = "[ZoneTransfer]\r\nZoneId=3\r\n";

// The system's text for a failed step of a save, by the POSIX name of its cause.
std::string system_text(int posix_error) {
    switch (posix_error) {
    case ENOENT:
    case ENOTDIR:
        return std::system_category().message(ERROR_PATH_NOT_FOUND);
    case EISDIR:
        return std::system_category().message(ERROR_ACCESS_DENIED);
    default:
        return std::strerror(posix_error);
    }
}
#else
// Whether files in `dir` take user extended attributes (ext4 does; FAT and some tmpfs do not).
bool marks_supported(const fs::path& dir) {
    const auto probe = dir / ".xattr-probe";
    write_file(probe, "");
    const bool supported = ::setxattr(probe.c_str(), "user.probe", "1", 1, 0) == 0;
    fs::remove(probe);
    return supported;
}

std::optional<std::string> download_mark(const fs::path& file) {
    const auto size = ::getxattr(file.c_str(), "user.xdg.origin.url", nullptr, 0);
    if (size < 0) {
        return std::nullopt;
    }
    std::string value(static_cast<std::size_t>(size), '\0');
    const auto n = ::getxattr(file.c_str(), "user.xdg.origin.url", value.data(), value.size());
    value.resize(static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
    return value;
}

const std::string expected_mark = origin;

std::string system_text(int posix_error) {
    return std::strerror(posix_error);
}
#endif

class SaveTest : public ::testing::Test {
protected:
    TempDir data;
    TempDir out;
    std::string web_origin = origin;
    std::optional<Headless> started;

    // Every save's memory is released cleanly: the host ends with status 0.
    void TearDown() override {
        if (started) {
            EXPECT_EQ(started->finish(), 0) << started->stderr_text();
        }
    }

    Headless& host() {
        if (!started) {
            started.emplace(HeadlessOptions{
                .args = {"--data-dir", data.path().string(), "--web-origin", web_origin}});
        }
        return *started;
    }

    // The user's next choice in the save dialog: a path, or null to cancel.
    void choose(const Json& answer) { host().send(Json{{"dialog", "save"}, {"answer", answer}}); }

    Json begin(const std::string& name = "file.bin") {
        return host().call("save_begin", {{"name", name}});
    }
    // Chooses `destination` and begins; answers the draft id.
    std::uint32_t begin_at(const fs::path& destination) {
        choose(destination.string());
        Json answer = begin();
        EXPECT_TRUE(answer.contains("ok") && answer["ok"].is_number_unsigned()) << answer.dump();
        return answer.value("ok", 0u);
    }
    Json write(std::uint32_t id, std::string_view bytes) {
        return host().call_raw("save_write", bytes, {{"x-id", std::to_string(id)}});
    }
    Json finish(std::uint32_t id, bool keep) {
        return host().call("save_finish", {{"id", id}, {"keep", keep}});
    }
};

TEST_F(SaveTest, CancellingCreatesNothingAndUsesNoId) {
    choose(nullptr);
    EXPECT_EQ(begin("a/b:c?.txt")["ok"], nullptr);
    // The dialog was offered the cleaned name.
    auto shown = host().wait_for([](const Json& l) { return l.value("dialog", "") == "save"; });
    EXPECT_EQ(shown["name"], "a_b_c_.txt");
    EXPECT_TRUE(fs::is_empty(out.path()));

    EXPECT_EQ(begin_at(out / "one.txt"), 0u);
    EXPECT_EQ(begin_at(out / "two.txt"), 1u);
    EXPECT_TRUE(fs::exists(out / "one.txt.part"));
    EXPECT_TRUE(fs::exists(out / "two.txt.part"));
    EXPECT_FALSE(fs::exists(out / "one.txt"));
}

TEST_F(SaveTest, ALostAnswerIsChannelClosed) {
    // Lost while queued, and lost while the dialog is waiting for the user.
    host().send(Json{{"dialog", "save"}, {"lost", true}});
    EXPECT_EQ(host().call_error("save_begin", {{"name", "x"}}), "channel closed");

    host().send(Json{{"id", "waiting"}, {"cmd", "save_begin"}, {"args", {{"name", "y"}}}});
    host().wait_for([](const Json& l) { return l.value("name", "") == "y"; });
    host().send(Json{{"dialog", "save"}, {"lost", true}});
    auto answer = host().wait_for([](const Json& l) { return l.value("id", "") == "waiting"; });
    EXPECT_EQ(answer["err"], "channel closed");

    EXPECT_TRUE(fs::is_empty(out.path()));
    EXPECT_EQ(begin_at(out / "z"), 0u) << "no id was used";
}

TEST_F(SaveTest, KeepReplacesTheDestinationOnlyAtTheEndAndMarksIt) {
    const auto destination = out / "report.pdf";
    write_file(destination, "the old report");
    const auto id = begin_at(destination);
    EXPECT_EQ(read_file(out / "report.pdf.part"), "");

    EXPECT_EQ(write(id, "hello ")["ok"], nullptr);
    // A reload of the page leaves saves in progress alone.
    host().send(Json{{"page", "load"}});
    EXPECT_EQ(write(id, "")["ok"], nullptr) << "an empty chunk";
    EXPECT_EQ(write(id, "world")["ok"], nullptr);
    EXPECT_EQ(read_file(destination), "the old report") << "untouched until kept";

    EXPECT_EQ(finish(id, true)["ok"], nullptr);
    EXPECT_EQ(read_file(destination), "hello world");
    EXPECT_FALSE(fs::exists(out / "report.pdf.part"));
    if (marks_supported(out.path())) {
        EXPECT_EQ(download_mark(destination), expected_mark);
    } else {
        // The mark cannot be written here; the save still succeeded above.
        EXPECT_EQ(download_mark(destination), std::nullopt);
        std::printf("note: %s takes no download marks; the mark is not checked\n",
                    out.path().string().c_str());
    }

    // The draft is over.
    EXPECT_EQ(write(id, "more")["err"], "no such file");
    EXPECT_EQ(finish(id, true)["err"], "no such file");
    EXPECT_EQ(read_file(destination), "hello world");
}

TEST_F(SaveTest, AMarkThatCannotBeWrittenLeavesTheSaveKept) {
    // An attribute value over 64 KiB is refused by every Linux file system (E2BIG).
    web_origin = "https://" + std::string(70 * 1024, 'a') + ".test";
    const auto destination = out / "unmarked.txt";
    const auto id = begin_at(destination);
    EXPECT_EQ(write(id, "content")["ok"], nullptr);
    EXPECT_EQ(finish(id, true)["ok"], nullptr);
    EXPECT_EQ(read_file(destination), "content");
    EXPECT_FALSE(fs::exists(out / "unmarked.txt.part"));
    EXPECT_EQ(download_mark(destination), std::nullopt);
}

TEST_F(SaveTest, AFailedRenameLeavesThePartAndEndsTheDraft) {
    // A folder took the destination's name while the save ran: the rename cannot replace it.
    const auto destination = out / "taken";
    const auto id = begin_at(destination);
    EXPECT_EQ(write(id, "data")["ok"], nullptr);
    fs::create_directory(destination);
    write_file(destination / "inside", "x");
    EXPECT_EQ(finish(id, true)["err"], system_text(EISDIR));
    EXPECT_EQ(read_file(out / "taken.part"), "data");
    EXPECT_EQ(finish(id, false)["err"], "no such file");
}

TEST_F(SaveTest, DiscardRemovesThePartAndLeavesAnEarlierFile) {
    const auto destination = out / "notes.txt";
    write_file(destination, "earlier");
    const auto id = begin_at(destination);
    EXPECT_EQ(write(id, "new content")["ok"], nullptr);
    EXPECT_EQ(finish(id, false)["ok"], nullptr);
    EXPECT_FALSE(fs::exists(out / "notes.txt.part"));
    EXPECT_EQ(read_file(destination), "earlier");
    EXPECT_EQ(download_mark(destination), std::nullopt);
    EXPECT_EQ(finish(id, false)["err"], "no such file");
}

TEST_F(SaveTest, ATemporaryThatCannotBeCreatedFailsWithTheSystemsText) {
    write_file(out / "plain", "a regular file");
    struct Case {
        fs::path destination;
        std::string error;
    };
    const Case cases[] = {
        {out / "missing" / "a.txt", system_text(ENOENT)},
        {out / "plain" / "a.txt", system_text(ENOTDIR)},
    };
    for (const auto& c : cases) {
        choose(c.destination.string());
        EXPECT_EQ(host().call_error("save_begin", {{"name", "a.txt"}}), c.error) << c.destination;
    }
    EXPECT_EQ(begin_at(out / "b.txt"), 0u) << "no id was used";
}

#ifndef _WIN32
// Wine makes no links. Whatever waits at the ".part" name, the save never writes through it.
TEST_F(SaveTest, NothingPlantedAtThePartNameIsWrittenThrough) {
    const auto victim = out / "victim";
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> plant;
    };
    const Case cases[] = {
        {"a link to a file", [&](const fs::path& part) { fs::create_symlink(victim, part); }},
        {"a link to nothing",
         [&](const fs::path& part) { fs::create_symlink(out / "created-through", part); }},
        {"a second name of a file",
         [&](const fs::path& part) { fs::create_hard_link(victim, part); }},
        {"a file", [](const fs::path& part) { write_file(part, "an earlier part"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto destination = out / "planted.txt";
        const auto part = out / "planted.txt.part";
        fs::remove(destination);
        write_file(victim, "the victim");
        c.plant(part);
        const auto id = begin_at(destination);
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(part)));
        EXPECT_EQ(read_file(part), "");
        EXPECT_EQ(write(id, "saved")["ok"], nullptr);
        EXPECT_EQ(finish(id, true)["ok"], nullptr);
        EXPECT_EQ(read_file(destination), "saved");
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(destination)));
        EXPECT_EQ(read_file(victim), "the victim");
        EXPECT_FALSE(fs::exists(out / "created-through"));
        EXPECT_FALSE(fs::exists(fs::symlink_status(part)));
    }
}

// Windows has no file-size limit a child inherits: a write failing half-way is tested on POSIX.

// Lowers the file-size limit and ignores SIGXFSZ in this process while a child is started, so
// that the child inherits both: its writes past the limit then fail with EFBIG.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit lowered = saved_;
        lowered.rlim_cur = bytes;
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &lowered), 0) << std::strerror(errno);
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, old_handler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
    void (*old_handler_)(int) = nullptr;
};

TEST_F(SaveTest, AFailedWriteRemovesThePartAndEndsTheDraft) {
    {
        FileSizeLimit limit(64 * 1024);
        host(); // started under the limit
    }
    const auto destination = out / "big.bin";
    write_file(destination, "kept");
    const auto id = begin_at(destination);
    EXPECT_EQ(write(id, std::string(1000, 'a'))["ok"], nullptr);
    EXPECT_EQ(write(id, std::string(100 * 1024, 'b'))["err"], "File too large");
    EXPECT_FALSE(fs::exists(out / "big.bin.part"));
    // What the web client does next: one more write, then a discard; both find nothing.
    EXPECT_EQ(write(id, "c")["err"], "no such file");
    EXPECT_EQ(finish(id, false)["err"], "no such file");
    EXPECT_EQ(read_file(destination), "kept");
}
#endif

TEST_F(SaveTest, UnknownIdsAndMalformedWritesAreRefused) {
    EXPECT_EQ(write(5, "x")["err"], "no such file");
    EXPECT_EQ(finish(5, true)["err"], "no such file");
    EXPECT_EQ(finish(5, false)["err"], "no such file");
    const auto id = begin_at(out / "f");
    struct Case {
        Json headers;
        const char* error;
    };
    const Case cases[] = {
        {Json::object(), "missing x-id"},
        {{{"x-id", "abc"}}, "missing x-id"},
        {{{"x-id", "-0"}}, "missing x-id"},
        {{{"x-id", "4294967296"}}, "missing x-id"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(host().call_raw("save_write", "x", c.headers)["err"], c.error)
            << c.headers.dump();
    }
    // A JSON body carries no header at all here.
    EXPECT_EQ(host().call_error("save_write", {{"id", id}}), "missing x-id");
    EXPECT_EQ(host().call_error("save_finish", {{"id", id}}),
              "missing argument \"keep\" of command \"save_finish\"");
    // None of it touched the draft; "+0" names it.
    EXPECT_EQ(host().call_raw("save_write", "ok", {{"x-id", "+0"}})["ok"], nullptr);
    EXPECT_EQ(finish(id, true)["ok"], nullptr);
    EXPECT_EQ(read_file(out / "f"), "ok");
}

TEST_F(SaveTest, ChunksLandInOrder) {
    const auto id = begin_at(out / "chunks.bin");
    std::string expected;
    // Full-size chunks as the web client sends them, and a short last one; every byte value.
    for (int i = 0; i < 3; ++i) {
        std::string chunk(1048576, '\0');
        for (std::size_t j = 0; j < chunk.size(); ++j) {
            chunk[j] = static_cast<char>((j * 7 + static_cast<std::size_t>(i)) & 0xFF);
        }
        EXPECT_EQ(write(id, chunk)["ok"], nullptr);
        expected += chunk;
    }
    EXPECT_EQ(write(id, "tail")["ok"], nullptr);
    expected += "tail";
    EXPECT_EQ(finish(id, true)["ok"], nullptr);
    EXPECT_EQ(read_file(out / "chunks.bin"), expected);
}

TEST_F(SaveTest, InterleavedSavesStayApart) {
    const auto a = begin_at(out / "a.txt");
    const auto b = begin_at(out / "b.txt");
    ASSERT_NE(a, b);
    EXPECT_EQ(write(a, "A1")["ok"], nullptr);
    EXPECT_EQ(write(b, "B1")["ok"], nullptr);
    EXPECT_EQ(write(a, "A2")["ok"], nullptr);
    EXPECT_EQ(finish(b, true)["ok"], nullptr);
    EXPECT_EQ(write(a, "A3")["ok"], nullptr);
    EXPECT_EQ(write(b, "B2")["err"], "no such file");
    EXPECT_EQ(finish(a, true)["ok"], nullptr);
    EXPECT_EQ(read_file(out / "a.txt"), "A1A2A3");
    EXPECT_EQ(read_file(out / "b.txt"), "B1");
}

} // namespace
} // namespace parvel::testing
