// The parvel-url developer tool, driven through a pipe.

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

// Feeds `input` (printf escapes allowed) to the tool and returns its output lines.
std::vector<std::string> run_tool(const std::string& input) {
    const std::string command = "printf '" + input + "' | '" PARVEL_URL_TOOL "'";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe)
        throw std::runtime_error("cannot start the tool");
    std::string out;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe.get()))
        out.append(buffer, n);
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (auto nl = out.find('\n'); nl != std::string::npos; nl = out.find('\n', start)) {
        lines.push_back(out.substr(start, nl - start));
        start = nl + 1;
    }
    EXPECT_EQ(start, out.size()) << "output does not end with a newline";
    return lines;
}

TEST(ParvelUrlTool, AnswersEachLineWithGettersOrFailure) {
    const auto lines = run_tool("HTTP://u:p@Example.com:8080/a/../b?q#f\\n"
                                "../x\\thttps://h/a/b/c\\n"
                                "https://\\n"
                                "x\\tnot a base\\n"
                                "x\\n");
    ASSERT_EQ(lines.size(), 5u);
    // Keys in getter order, as the tool promises.
    EXPECT_EQ(lines[0], R"({"href":"http://u:p@example.com:8080/b?q#f","protocol":"http:",)"
                        R"("username":"u","password":"p","host":"example.com:8080",)"
                        R"("hostname":"example.com","port":"8080","pathname":"/b","search":"?q",)"
                        R"("hash":"#f"})");
    EXPECT_EQ(nlohmann::json::parse(lines[1])["href"], "https://h/a/x");
    EXPECT_EQ(lines[2], R"({"failure":true,"error":"empty host"})");
    // A base that does not parse fails the line.
    EXPECT_EQ(lines[3], R"({"failure":true,"error":"relative URL without a base"})");
    EXPECT_EQ(lines[4], R"({"failure":true,"error":"relative URL without a base"})");
}

} // namespace
