#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/headless/headless_shell.hpp"

namespace parvel::shell {
namespace {

// {"tray_host": ...} lines steer whether a host shows the headless tray icon; shown by default.
TEST(HeadlessTray, TrayHostLinesSteerWhetherTheIconIsShown) {
    std::string input = R"({"menu":"probe"}
{"tray_host":false}
{"menu":"probe"}
{"tray_host":"no"}
{"menu":"probe"}
{"tray_host":true}
{"menu":"probe"}
)";
    std::FILE* in = fmemopen(input.data(), input.size(), "r");
    std::FILE* out = std::tmpfile();
    ASSERT_TRUE(in && out);
    std::vector<bool> shown;
    {
        HeadlessShell shell(in, out, {});
        Handlers handlers;
        handlers.menu_event = [&](std::string_view) { shown.push_back(shell.tray()->shown()); };
        shell.set_handlers(std::move(handlers));
        auto code = shell.run([&]() -> Status {
            auto tray = shell.create_tray({"main", {}, "Parvel", {}});
            return tray ? Status{} : std::unexpected(tray.error());
        });
        ASSERT_TRUE(code);
        EXPECT_EQ(*code, 0);
    }
    EXPECT_EQ(shown, (std::vector<bool>{true, false, false, true}));
    std::rewind(out);
    std::string written;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, out)) {
        written += buffer;
    }
    EXPECT_NE(written.find(R"({"error":"\"tray_host\" must be true or false"})"), std::string::npos)
        << written;
    std::fclose(in);
    std::fclose(out);
}

} // namespace
} // namespace parvel::shell
