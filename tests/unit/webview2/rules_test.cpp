#include <expected>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "shell/win32/webview2/rules.hpp"

namespace parvel::shell::win32::webview2 {
namespace {

TEST(WebView2Request, PathIsTheSerialisedPathWithoutQueryOrFragment) {
    struct Case {
        const char* uri;
        const char* path;
    };
    const Case cases[] = {
        {"https://app.localhost/index.html", "/index.html"},
        {"https://app.localhost/", "/"},
        {"https://app.localhost", "/"},
        {"https://app.localhost/chats/42?tab=files#m9", "/chats/42"},
        {"https://app.localhost/chats/42#m9?x", "/chats/42"},
        {"https://app.localhost/?only=query", "/"},
        {"https://app.localhost/ipc/plugin%3Aevent%7Clisten", "/ipc/plugin%3Aevent%7Clisten"},
        {"https://app.localhost/a b/%41", "/a%20b/%41"},
        {"https://app.localhost/a/./b/../c", "/a/c"},
        {"https://APP.localhost:443/x", "/x"},
    };
    for (const auto& c : cases) {
        auto path = request_path(c.uri);
        ASSERT_TRUE(path) << c.uri << ": " << path.error();
        EXPECT_EQ(*path, c.path) << c.uri;
    }
    for (const char* bad : {"", "/index.html", "https://", "https://[::1/x"}) {
        auto path = request_path(bad);
        ASSERT_FALSE(path) << bad;
        EXPECT_TRUE(path.error().starts_with("the request's URI is not a URL: ")) << path.error();
    }
}

TEST(WebView2Request, PageRequestCarriesEverythingTheBridgeChecks) {
    auto request = page_request("POST", "https://app.localhost/ipc/ping?x=1",
                                {{"Content-Type", "application/json"}, {"Origin", "o"}}, {'{', '}'},
                                "https://app.localhost/index.html");
    ASSERT_TRUE(request) << request.error();
    EXPECT_EQ(request->method, "POST");
    EXPECT_EQ(request->path, "/ipc/ping");
    EXPECT_EQ(request->headers,
              (bridge::Headers{{"Content-Type", "application/json"}, {"Origin", "o"}}));
    EXPECT_EQ(request->body, (bridge::Bytes{'{', '}'}));
    EXPECT_TRUE(request->main_view) << "only the main view's requests are handed over";
    EXPECT_EQ(request->view_uri, "https://app.localhost/index.html");

    auto unnamed = page_request("", "https://app.localhost/", {}, {}, "");
    ASSERT_TRUE(unnamed);
    EXPECT_EQ(unnamed->method, "GET");

    EXPECT_FALSE(page_request("GET", "no url", {}, {}, ""));
}

TEST(WebView2Request, HeaderListIsUtf8AndDropsNamelessHeaders) {
    const std::vector<std::pair<std::wstring, std::wstring>> pairs = {
        {L"Accept", L"*/*"},
        {L"", L"no name"},
        {L"X-Name", L"caf\u00e9 \u2603"},
        {L"X-Broken", std::wstring(1, static_cast<wchar_t>(0xD800))},
        {L"X-Empty", L""},
        {L"Accept", L"text/html"},
    };
    EXPECT_EQ(header_list(pairs), (bridge::Headers{
                                      {"Accept", "*/*"},
                                      {"X-Name", "caf\xC3\xA9 \xE2\x98\x83"},
                                      {"X-Broken", "\xEF\xBF\xBD"},
                                      {"X-Empty", ""},
                                      {"Accept", "text/html"},
                                  }))
        << "order and repeats are kept; an unpaired surrogate becomes U+FFFD";
}

TEST(WebView2Response, StatusAndReasonPhrase) {
    struct Case {
        int status;
        int sent;
        const char* phrase;
    };
    const Case cases[] = {
        {200, 200, "OK"},
        {204, 204, "No Content"},
        {304, 304, "Not Modified"},
        {400, 400, "Bad Request"},
        {403, 403, "Forbidden"},
        {404, 404, "Not Found"},
        {405, 405, "Method Not Allowed"},
        {500, 500, "Internal Server Error"},
        {418, 418, "I'm a teapot"},
        {599, 599, ""},
        {100, 100, "Continue"},
        {99, 500, "Internal Server Error"},
        {600, 500, "Internal Server Error"},
        {0, 500, "Internal Server Error"},
        {-200, 500, "Internal Server Error"},
    };
    for (const auto& c : cases) {
        const int sent = response_status(c.status);
        EXPECT_EQ(sent, c.sent) << c.status;
        EXPECT_EQ(reason_phrase(sent), c.phrase) << c.status;
    }
}

TEST(WebView2Response, HeaderBlockPutsContentTypeFirstAndKeepsOutBrokenLines) {
    PageResponse response;
    response.content_type = "text/html; charset=utf-8";
    response.headers = {
        {"Content-Security-Policy", "default-src 'self'"},
        {"X-Empty", ""},
        {"X-Injected", "a\r\nSet-Cookie: s=1"},
        {"X-Line", "a\nb"},
        {"X-Nul", std::string("a\0b", 3)},
        {"Bad Name", "v"},
        {"Name:", "v"},
        {"", "v"},
        {"X-Text", "caf\xC3\xA9: \"quoted\""},
    };
    EXPECT_EQ(response_headers(response), "Content-Type: text/html; charset=utf-8\r\n"
                                          "Content-Security-Policy: default-src 'self'\r\n"
                                          "X-Empty: \r\n"
                                          "X-Text: caf\xC3\xA9: \"quoted\"\r\n");

    EXPECT_EQ(response_headers(PageResponse{}), "") << "no type, no headers: an empty block";
    PageResponse untyped;
    untyped.headers = {{"X-A", "1"}};
    EXPECT_EQ(response_headers(untyped), "X-A: 1\r\n") << "no Content-Type line without a type";
    PageResponse broken_type;
    broken_type.content_type = "text/plain\r\nX-Evil: 1";
    EXPECT_EQ(response_headers(broken_type), "");
}

TEST(WebView2Runtime, InstalledVersion) {
    struct Case {
        std::optional<std::string> pv;
        std::optional<std::string> version;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {"", std::nullopt},
        {"0.0.0.0", std::nullopt},
        {"0", std::nullopt},
        {"00.000", std::nullopt},
        {"120.0.2210.91", "120.0.2210.91"},
        {"0.0.0.1", "0.0.0.1"},
        {"94", "94"},
        {".1", std::nullopt},
        {"1..2", std::nullopt},
        {"1.", std::nullopt},
        {"120.0.2210.91 ", std::nullopt},
        {"..\\..\\Windows", std::nullopt},
        {"120.0.2210.91\\..", std::nullopt},
        {"1.2.3-beta", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(installed_version(c.pv), c.version) << c.pv.value_or("(no value)");
    }
}

// A machine for the runtime lookup: its folders, updater keys and files.
struct Layout {
    RuntimeSearch search;
    std::set<std::string> files;
};

constexpr char program[] = "C:\\Apps\\Parvel";
constexpr char machine_stable[] = "C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application";
constexpr char user_stable[] = "C:\\Users\\u\\AppData\\Local\\Microsoft\\EdgeWebView\\Application";

std::string lib(const std::string& folder) {
    return folder + "\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";
}

FoundRuntime installed_in(const std::string& folder) {
    return {folder, lib(folder), RuntimeKind::installed};
}

FoundRuntime fixed_in(const std::string& folder) {
    return {folder, lib(folder), RuntimeKind::fixed_version};
}

std::string incomplete(const std::string& runtime, const std::string& library) {
    return "the " + runtime + " is incomplete: " + library +
           " is missing; install it again and start Parvel again";
}

ChannelKeys& keys(Layout& layout, bool machine, Channel channel) {
    auto& level = machine ? layout.search.machine : layout.search.user;
    return level.at(static_cast<std::size_t>(channel));
}

// The updater's client key of a channel, with the library in the version folder it names.
void client(Layout& layout, bool machine, Channel channel, const std::string& pv,
            const std::string& location) {
    keys(layout, machine, channel).pv = pv;
    keys(layout, machine, channel).location = location;
    layout.files.insert(lib(location + "\\" + pv));
}

TEST(WebView2Runtime, FoundWhereTheMachineRecordsItInTheDocumentedOrder) {
    using enum Channel;
    const std::string beta_folder = "C:\\Program Files (x86)\\Microsoft\\Edge Beta\\Application";
    const std::string dev_folder = "C:\\Users\\u\\AppData\\Local\\Microsoft\\Edge Dev\\Application";
    const std::string canary_folder =
        "C:\\Users\\u\\AppData\\Local\\Microsoft\\Edge SxS\\Application";
    const std::string shipped = std::string(program) + "\\WebView2Runtime";
    struct Case {
        const char* name;
        std::function<void(Layout&)> setup;
        std::expected<FoundRuntime, std::string> expected;
    };
    const Case cases[] = {
        {"nothing", [](Layout&) {}, std::unexpected(runtime_not_installed)},
        {"machine-wide", [](Layout& l) { client(l, true, stable, "120.0.1.2", machine_stable); },
         installed_in(std::string(machine_stable) + "\\120.0.1.2")},
        {"per user", [](Layout& l) { client(l, false, stable, "121.0.3.4", user_stable); },
         installed_in(std::string(user_stable) + "\\121.0.3.4")},
        {"the machine's before the user's",
         [](Layout& l) {
             client(l, false, stable, "121.0.3.4", user_stable);
             client(l, true, stable, "120.0.1.2", machine_stable);
         },
         installed_in(std::string(machine_stable) + "\\120.0.1.2")},
        {"location naming the version folder itself",
         [](Layout& l) {
             client(l, true, stable, "120.0.1.2", machine_stable);
             keys(l, true, stable).location = std::string(machine_stable) + "\\120.0.1.2\\";
         },
         installed_in(std::string(machine_stable) + "\\120.0.1.2")},
        {"no location: the default folder under Program Files (x86)",
         [](Layout& l) {
             keys(l, true, stable).pv = "120.0.1.2";
             l.files.insert(lib(std::string(machine_stable) + "\\120.0.1.2"));
         },
         installed_in(std::string(machine_stable) + "\\120.0.1.2")},
        {"no location: the user's default folder",
         [](Layout& l) {
             keys(l, false, stable).pv = "121.0.3.4";
             l.files.insert(lib(std::string(user_stable) + "\\121.0.3.4"));
         },
         installed_in(std::string(user_stable) + "\\121.0.3.4")},
        {"the client-state key only",
         [](Layout& l) {
             keys(l, false, stable).state_pv = "122.0.1.1";
             keys(l, false, stable).state_folder = "D:\\Runtimes\\122.0.1.1";
             l.files.insert(lib("D:\\Runtimes\\122.0.1.1"));
         },
         installed_in("D:\\Runtimes\\122.0.1.1")},
        {"the client-state key's version, in the default folder",
         [](Layout& l) {
             keys(l, true, stable).state_pv = "120.0.1.2";
             l.files.insert(lib(std::string(machine_stable) + "\\120.0.1.2"));
         },
         installed_in(std::string(machine_stable) + "\\120.0.1.2")},
        {"a client-state key an uninstall left",
         [](Layout& l) {
             keys(l, true, stable).state_pv = "0.0.0.0";
             keys(l, true, stable).state_folder = "D:\\Runtimes\\122.0.1.1";
             l.files.insert(lib("D:\\Runtimes\\122.0.1.1"));
         },
         std::unexpected(runtime_not_installed)},
        {"a client key an uninstall left",
         [](Layout& l) {
             client(l, true, stable, "120.0.1.2", machine_stable);
             keys(l, true, stable).pv = "0.0.0.0";
         },
         std::unexpected(runtime_not_installed)},
        {"a version folder without the library",
         [](Layout& l) {
             keys(l, true, stable).pv = "120.0.1.2";
             keys(l, true, stable).location = "D:\\Edge";
         },
         std::unexpected(
             incomplete("Microsoft Edge WebView2 Runtime 120.0.1.2", lib("D:\\Edge\\120.0.1.2")))},
        {"a recorded folder without the library, the default folder with it",
         [](Layout& l) {
             keys(l, true, stable).pv = "120.0.1.2";
             keys(l, true, stable).location = "D:\\Edge";
             l.files.insert(lib(std::string(machine_stable) + "\\120.0.1.2"));
         },
         installed_in(std::string(machine_stable) + "\\120.0.1.2")},
        {"an incomplete runtime, a complete Beta",
         [&beta_folder](Layout& l) {
             keys(l, true, stable).pv = "120.0.1.2";
             client(l, true, beta, "121.0.1.1", beta_folder);
         },
         installed_in(beta_folder + "\\121.0.1.1")},
        {"Beta only",
         [&beta_folder](Layout& l) { client(l, true, beta, "121.0.1.1", beta_folder); },
         installed_in(beta_folder + "\\121.0.1.1")},
        {"Dev only, per user",
         [&dev_folder](Layout& l) { client(l, false, dev, "122.0.1.1", dev_folder); },
         installed_in(dev_folder + "\\122.0.1.1")},
        {"Canary only, per user, in its default folder",
         [&canary_folder](Layout& l) {
             keys(l, false, canary).pv = "123.0.1.1";
             l.files.insert(lib(canary_folder + "\\123.0.1.1"));
         },
         installed_in(canary_folder + "\\123.0.1.1")},
        {"the stable runtime per user before a machine-wide Beta",
         [&beta_folder](Layout& l) {
             client(l, true, beta, "121.0.1.1", beta_folder);
             client(l, false, stable, "120.0.1.2", user_stable);
         },
         installed_in(std::string(user_stable) + "\\120.0.1.2")},
        {"the preference 1 reverses the channels",
         [&canary_folder](Layout& l) {
             client(l, true, stable, "120.0.1.2", machine_stable);
             client(l, false, canary, "123.0.1.1", canary_folder);
             l.search.channel_preference = "1";
         },
         installed_in(canary_folder + "\\123.0.1.1")},
        {"the preference 0 keeps them",
         [&canary_folder](Layout& l) {
             client(l, true, stable, "120.0.1.2", machine_stable);
             client(l, false, canary, "123.0.1.1", canary_folder);
             l.search.channel_preference = "0";
         },
         installed_in(std::string(machine_stable) + "\\120.0.1.2")},
        {"a fixed-version folder named by the environment",
         [](Layout& l) {
             client(l, true, stable, "120.0.1.2", machine_stable);
             l.search.browser_folder = "D:\\Fixed\\";
             l.files.insert(lib("D:\\Fixed"));
         },
         fixed_in("D:\\Fixed")},
        {"a relative one, from the program's folder",
         [](Layout& l) {
             l.search.browser_folder = "runtime\\x64";
             l.files.insert(lib(std::string(program) + "\\runtime\\x64"));
         },
         fixed_in(std::string(program) + "\\runtime\\x64")},
        {"an empty one is no override",
         [](Layout& l) {
             client(l, true, stable, "120.0.1.2", machine_stable);
             l.search.browser_folder = "";
         },
         installed_in(std::string(machine_stable) + "\\120.0.1.2")},
        {"one without the library is not passed over",
         [](Layout& l) {
             client(l, true, stable, "120.0.1.2", machine_stable);
             l.search.browser_folder = "D:\\Fixed";
         },
         std::unexpected("the WebView2 Runtime that WEBVIEW2_BROWSER_EXECUTABLE_FOLDER names is "
                         "incomplete: " +
                         lib("D:\\Fixed") +
                         " is missing; correct or remove the variable and start Parvel again")},
        {"the browser's own folder is refused",
         [](Layout& l) {
             const std::string edge =
                 "C:\\Program Files (x86)\\Microsoft\\EDGE\\Application\\120.0.1.2";
             l.search.browser_folder = edge;
             l.files.insert(lib(edge));
         },
         std::unexpected(
             "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER names C:\\Program Files (x86)\\Microsoft\\EDGE\\"
             "Application\\120.0.1.2, a Microsoft Edge browser's folder, which cannot run the web "
             "view; name a WebView2 Runtime's folder or remove the variable and start Parvel "
             "again")},
        {"a fixed-version runtime shipped beside the program",
         [&shipped](Layout& l) {
             client(l, true, stable, "120.0.1.2", machine_stable);
             l.files.insert(lib(shipped));
         },
         fixed_in(shipped)},
        {"the environment's before the shipped one",
         [&shipped](Layout& l) {
             l.files.insert(lib(shipped));
             l.search.browser_folder = "D:\\Fixed";
             l.files.insert(lib("D:\\Fixed"));
         },
         fixed_in("D:\\Fixed")},
    };
    for (const auto& c : cases) {
        Layout layout;
        layout.search.program_folder = program;
        layout.search.program_files_x86 = "C:\\Program Files (x86)";
        layout.search.local_app_data = "C:\\Users\\u\\AppData\\Local";
        layout.search.is_file = [&layout](const std::string& path) {
            return layout.files.contains(path);
        };
        c.setup(layout);
        const auto found = find_runtime(layout.search);
        if (!c.expected) {
            EXPECT_EQ(found ? "(found " + found->library + ")" : found.error(), c.expected.error())
                << c.name;
            continue;
        }
        if (!found) {
            ADD_FAILURE() << c.name << ": " << found.error();
            continue;
        }
        EXPECT_EQ(found->library, c.expected->library) << c.name;
        EXPECT_EQ(found->folder, c.expected->folder) << c.name;
        EXPECT_EQ(found->kind, c.expected->kind) << c.name;
    }
}

TEST(WebView2Runtime, FolderAndClientLibrary) {
    struct Case {
        const char* location;
        const char* version;
        const char* folder;
    };
    const Case cases[] = {
        {"C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application", "120.0.2210.91",
         "C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application\\120.0.2210.91"},
        {"C:\\Runtime\\", "1.2", "C:\\Runtime\\1.2"},
        {"C:\\Runtime\\\\/", "1.2", "C:\\Runtime\\1.2"},
        {"C:/Runtime", "1.2", "C:/Runtime\\1.2"},
        {"C:\\Runtime\\1.2", "1.2", "C:\\Runtime\\1.2"},
        {"C:\\Runtime\\1.2\\", "1.2", "C:\\Runtime\\1.2"},
        {"C:\\Runtime\\01.2", "1.2", "C:\\Runtime\\01.2\\1.2"},
        {"C:\\Runtime\\1.2.3", "1.2", "C:\\Runtime\\1.2.3\\1.2"},
        {"1.2", "1.2", "1.2"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(runtime_folder(c.location, c.version), c.folder) << c.location;
    }
    EXPECT_EQ(client_library("C:\\Runtime\\1.2"),
              "C:\\Runtime\\1.2\\EBWebView\\x64\\EmbeddedBrowserWebView.dll");
    EXPECT_EQ(client_library("C:\\Runtime\\1.2\\"),
              "C:\\Runtime\\1.2\\EBWebView\\x64\\EmbeddedBrowserWebView.dll");
}

TEST(WebView2Start, BackgroundIsOpaqueOrClear) {
    struct Case {
        std::array<std::uint8_t, 4> rgba;
        Colour colour;
    };
    const Case cases[] = {
        {{215, 224, 230, 255}, {255, 215, 224, 230}},
        {{1, 2, 3, 128}, {255, 1, 2, 3}},
        {{1, 2, 3, 1}, {255, 1, 2, 3}},
        {{1, 2, 3, 0}, {0, 1, 2, 3}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(background_colour(c.rgba), c.colour) << int(c.rgba[3]);
    }
}

TEST(WebView2Start, OnlyFailuresThatTakeThePageAwayAreReported) {
    for (const int kind : {0, 1, 2}) {
        const auto end = process_end(kind);
        ASSERT_TRUE(end) << kind;
        EXPECT_TRUE(end->reason.starts_with("the web view's ")) << end->reason;
        EXPECT_EQ(end->browser, kind == 0) << "only the browser's end takes the engine with it";
    }
    EXPECT_NE(process_end(0)->reason, process_end(1)->reason);
    for (const int kind : {3, 4, 5, 6, 7, 8, 9, 10, -1}) {
        EXPECT_EQ(process_end(kind), std::nullopt) << kind;
    }
}

} // namespace
} // namespace parvel::shell::win32::webview2
