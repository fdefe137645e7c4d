// Ending the host while work still waits for a timer or a dialog: whatever ends it, the process
// ends cleanly with status 0 and nothing on standard error (a sanitizer build reports what it
// finds there, and ends with a status of its own).
#include <csignal>

#include <gtest/gtest.h>

#include "support/headless.hpp"

namespace parvel::testing {
namespace {

enum class End { input, quit, terminate };

struct Case {
    const char* name;
    // Whether the tray explanation was shown before: closes then hide without a dialog.
    bool explained;
    std::vector<Json> lines;
    // Whether the lines open a dialog that is left unanswered.
    bool dialog;
    End end;
};

TEST(Ending, WhileATaskWaitsEndsCleanlyWithStatusZero) {
    const Json fullscreen = {{"window", "fullscreen"}};
    const Json close = {{"window", "close"}};
    const Json unsaved = {{"id", 100}, {"cmd", "set_unsaved"}, {"args", {{"on", true}}}};
    const Json quit = {{"menu", "quit"}};
    const Case cases[] = {
        {"delayed hide, end of input", true, {fullscreen, close}, false, End::input},
        {"delayed hide, quit", true, {fullscreen, close}, false, End::quit},
        {"unsaved-changes dialog, end of input", true, {unsaved, quit}, true, End::input},
        {"tray explanation dialog, end of input", false, {close}, true, End::input},
        {"delayed hide and the unsaved-changes dialog, end of input",
         true,
         {unsaved, fullscreen, close, quit},
         true,
         End::input},
#ifndef _WIN32
        {"delayed hide, terminate", true, {fullscreen, close}, false, End::terminate},
        {"unsaved-changes dialog, terminate", true, {unsaved, quit}, true, End::terminate},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        if (c.explained) {
            write_file(dir / "settings.json", R"({"tray_explained": true})");
        }
        // Freed memory filled with a pattern: a use after free then fails in a plain build too.
        Headless host(
            {.args = {"--data-dir", dir.path().string()}, .env = {{"MALLOC_PERTURB_", "165"}}});
        for (const Json& line : c.lines) {
            host.send(line);
        }
        if (c.dialog) {
            host.wait_for([](const Json& l) { return l.contains("dialog"); });
        }
        // Two round trips: what the lines started has taken its first step (a wait) by the
        // second answer, well within the hide's 900 ms.
        host.call("desktop_state");
        host.call("desktop_state");
        int status = -1;
        switch (c.end) {
        case End::input:
            status = host.finish();
            break;
        case End::quit:
            host.send(quit);
            status = host.wait_exit();
            break;
        case End::terminate:
            host.signal(SIGTERM);
            status = host.wait_exit();
            break;
        }
        EXPECT_EQ(status, 0);
        EXPECT_EQ(host.stderr_text(), "");
    }
}

} // namespace
} // namespace parvel::testing
