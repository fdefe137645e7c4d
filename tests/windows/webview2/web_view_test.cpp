// The web view against an engine of the tests' own (fake_engine.hpp): what it tells the engine,
// in which order, and how the engine's events reach the shell's callbacks and are answered.

#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>
#include <windows.h>

#include <gtest/gtest.h>

#include "fake_engine.hpp"
#include "shell/win32/webview2/engine_view.hpp"

namespace parvel::shell::win32::webview2 {
namespace {

using fake::Log;
using fake::made;

// Reads one string option through a pointer to its getter, so a single helper serves every text
// option the tests compare. The engine's interface hands text back through an out parameter, which
// value.put() receives, and the result is turned into UTF-8 so it can be compared with plain
// literals. A failing getter is recorded but does not end the test.
std::string get(abi::ICoreWebView2EnvironmentOptions* options,
                HRESULT (abi::ICoreWebView2EnvironmentOptions::*getter)(LPWSTR*)) {
    CoTaskString value;
    EXPECT_EQ((options->*getter)(value.put()), S_OK);
    return utf8::from_wide(value.view());
}

// Puts the test in the engine's place. start() gives make_web_view a starter that keeps the
// options and the completion handler instead of answering, so each test decides when the two steps
// finish: environment_made() first, then controller_made(). By then the view has left its event
// handlers in the fakes, and the helpers below raise events by invoking those handlers. Calls in
// the other direction end up as lines in log_, which is how the tests check their order.
class WebView2Engine : public ::testing::Test {
protected:
    // Built from the inside out: the view needs the settings and the controller needs the view.
    // The environment is made apart from them, since it is controller_made() that later hands the
    // controller over.
    WebView2Engine() {
        std::tie(settings_ref_, settings_) = made<fake::Settings>();
        std::tie(view_ref_, view_) = made<fake::View>(log_, settings_ref_);
        std::tie(controller_ref_, controller_) =
            made<fake::Controller>(log_, ComPtr<abi::ICoreWebView2>::share(view_));
        std::tie(environment_ref_, environment_) = made<fake::Environment>();
        // The address the fake engine reports as its current page. Tests change it to show that a
        // finished load is reported with the engine's address at that moment.
        view_->source = L"https://app.localhost/index.html";
    }

    // The view on the fake engine; the engine's steps finish when the test says.
    std::unique_ptr<WebView> start(WebViewEvents events = {}) {
        WindowOptions options;
        options.browser_args = "--disable-features=A,B --autoplay-policy=no-user-gesture-required";
        // Opacity comes last here but first in what the engine is told: {215, 224, 230, 255} is
        // logged as "background 255 215 224 230".
        options.background = {215, 224, 230, 255};
        auto view = make_web_view(
            parent(), options,
            [this](abi::ICoreWebView2EnvironmentOptions* given,
                   abi::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) {
                // Nothing is invoked here. Both objects are kept past the end of the starter, so
                // the view is left waiting just as it would be while a real engine starts.
                options_ = ComPtr<abi::ICoreWebView2EnvironmentOptions>::share(given);
                environment_done_ =
                    ComPtr<abi::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>::share(
                        done);
                // A failure code here makes make_web_view itself fail, before any handler is
                // called.
                return start_result_;
            },
            std::move(events));
        // The reason is kept in start_error_ and null is returned, so a test can assert on the
        // pointer and print the reason beside it.
        if (!view) {
            start_error_ = view.error();
            return nullptr;
        }
        return std::move(*view);
    }
    // Finishes the first step for the most recent start(). A failed result comes with a null
    // environment. The ASSERT leaves only this helper, not the test that called it, so the lines
    // after the call still run.
    void environment_made(HRESULT result = S_OK) {
        ASSERT_TRUE(environment_done_);
        environment_done_->Invoke(result, SUCCEEDED(result) ? environment_ref_.get() : nullptr);
    }
    // Finishes the second step. The handler it needs is there only once environment_made() has run
    // with success while the view was still alive, because that is when the view asks for a
    // controller.
    void controller_made(HRESULT result = S_OK) {
        ASSERT_TRUE(environment_->controller_done);
        environment_->controller_done->Invoke(result,
                                              SUCCEEDED(result) ? controller_ref_.get() : nullptr);
    }
    // Both steps done, and what the view set the engine up with out of the log.
    void engine_made() {
        // The order is fixed, as the first call is what leaves the handler the second one invokes.
        // Clearing the log drops the background and filter lines, so a test sees only what it
        // causes itself.
        environment_made();
        controller_made();
        log_.clear();
    }

    // The engine's events, raised as it raises them; each answers what the view told it.
    BOOL navigation_starting(const wchar_t* uri, UINT64 id, BOOL redirected = FALSE) {
        // The reference is not used by name, but it keeps the event's arguments alive while the
        // handler runs and while the cancel flag is read afterwards. The other event helpers hold
        // theirs for the same reason.
        auto [reference, args] = made<fake::NavigationStarting>(uri, id, redirected);
        EXPECT_EQ(view_->navigation_starting->Invoke(view_, args), S_OK);
        return args->cancel;
    }
    void navigation_completed(UINT64 id) {
        auto [reference, args] = made<fake::NavigationCompleted>(id);
        EXPECT_EQ(view_->navigation_completed->Invoke(view_, args), S_OK);
    }
    // Raises a request and returns its arguments, because the answer may come long after the
    // handler has returned and the test has to look at them then. A null body stands for a request
    // without one.
    ComPtr<abi::ICoreWebView2WebResourceRequestedEventArgs>
    request(const wchar_t* uri, const wchar_t* method, fake::HeaderPairs headers = {},
            const std::string* body = nullptr) {
        auto [request_ref, request_args] =
            made<fake::Request>(uri, method, std::move(headers), body);
        auto [reference, args] = made<fake::ResourceRequested>(request_ref);
        EXPECT_EQ(view_->resource_requested->Invoke(view_, args), S_OK);
        return reference;
    }
    BOOL key(abi::KeyEventKind kind, UINT virtual_key) {
        auto [reference, args] = made<fake::AcceleratorKey>(kind, virtual_key);
        EXPECT_EQ(controller_->accelerator->Invoke(controller_, args), S_OK);
        return args->handled;
    }

    // The downcast holds because request() makes its arguments as fake::ResourceRequested.
    // Arguments from anywhere else must not be passed in.
    static fake::ResourceRequested*
    requested(const ComPtr<abi::ICoreWebView2WebResourceRequestedEventArgs>& args) {
        return static_cast<fake::ResourceRequested*>(args.get());
    }
    static HWND parent() { return reinterpret_cast<HWND>(0x5150); } // only handed on

    Log log_; // first: the fakes write to it until they go
    // Each raw pointer here gives access to the fake's own fields and is valid only as long as the
    // reference declared beside it holds the object.
    ComPtr<abi::ICoreWebView2Settings> settings_ref_;
    fake::Settings* settings_ = nullptr;
    ComPtr<abi::ICoreWebView2_4> view_ref_;
    fake::View* view_ = nullptr;
    ComPtr<abi::ICoreWebView2Controller2> controller_ref_;
    fake::Controller* controller_ = nullptr;
    ComPtr<abi::ICoreWebView2Environment> environment_ref_;
    fake::Environment* environment_ = nullptr;
    // Both are replaced by each start(), so with two views in one test environment_made() answers
    // the later one.
    ComPtr<abi::ICoreWebView2EnvironmentOptions> options_;
    ComPtr<abi::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> environment_done_;
    // What the starter returns; a test sets it before calling start().
    HRESULT start_result_ = S_OK;
    std::string start_error_;
};

TEST_F(WebView2Engine, StartsWithTheWindowsOptions) {
    auto view = start();
    ASSERT_TRUE(view) << start_error_;
    ASSERT_TRUE(options_);
    using Options = abi::ICoreWebView2EnvironmentOptions;
    EXPECT_EQ(get(options_.get(), &Options::get_AdditionalBrowserArguments),
              "--disable-features=A,B --autoplay-policy=no-user-gesture-required");
    EXPECT_EQ(get(options_.get(), &Options::get_TargetCompatibleBrowserVersion), "94.0.992.31");
    EXPECT_EQ(get(options_.get(), &Options::get_Language), "") << "the system's language";
    // Starts as TRUE so that a getter that writes nothing fails the test.
    BOOL single_sign_on = TRUE;
    EXPECT_EQ(options_->get_AllowSingleSignOnUsingOSPrimaryAccount(&single_sign_on), S_OK);
    EXPECT_FALSE(single_sign_on);
    EXPECT_EQ(options_->put_Language(L"ru-RU"), S_OK);
    EXPECT_EQ(get(options_.get(), &Options::get_Language), "ru-RU") << "the engine may set them";

    environment_made();
    EXPECT_EQ(environment_->parent, parent());
    controller_made();
    EXPECT_EQ(log_, (Log{"background 255 215 224 230", "filter https://app.localhost/* 0"}));
    EXPECT_FALSE(settings_->zoom_control) << "zoom keys off: the application zooms";
    EXPECT_FALSE(settings_->dev_tools) << "the engine's developer tools off unless turned on";
    // The handlers have different interface types, so they are compared as plain addresses to fit
    // in one loop. A null one would mean the view never subscribed to that event.
    for (const auto* handler : {static_cast<const void*>(view_->navigation_starting.get()),
                                static_cast<const void*>(view_->navigation_completed.get()),
                                static_cast<const void*>(view_->new_window.get()),
                                static_cast<const void*>(view_->resource_requested.get()),
                                static_cast<const void*>(view_->process_failed.get()),
                                static_cast<const void*>(view_->download_starting.get()),
                                static_cast<const void*>(controller_->accelerator.get())}) {
        EXPECT_NE(handler, nullptr);
    }
}

// Until the controller arrives the view keeps calls in a queue and then replays them one by one,
// after its own setup. Nothing is merged or reordered: both bounds are sent, the first at the head
// and the second at the end, with the visibility change still between the two scripts.
TEST_F(WebView2Engine, CallsMadeBeforeTheEngineWaitAndRunInOrder) {
    auto view = start();
    ASSERT_TRUE(view) << start_error_;
    view->set_bounds(RECT{0, 0, 800, 600});
    view->navigate("https://app.localhost/index.html");
    view->run_script("first()");
    // Success here means only that the factor was accepted for later, as no engine has seen it
    // yet.
    EXPECT_TRUE(view->set_zoom(1.5));
    view->set_visible(false);
    view->run_script("second()");
    view->focus();
    view->reload();
    view->set_bounds(RECT{0, 20, 1280, 820});
    EXPECT_EQ(view->uri(), "") << "nothing shown yet";
    environment_made();
    EXPECT_TRUE(log_.empty()) << "nothing runs before the controller is there";

    controller_made();
    EXPECT_EQ(log_, (Log{"background 255 215 224 230", "filter https://app.localhost/* 0",
                         "bounds 0 0 800 600", "navigate https://app.localhost/index.html",
                         "script first()", "zoom 1.500000", "visible 0", "script second()",
                         "focus 0", "reload", "bounds 0 20 1280 820"}));
    // From here on the queue is empty and the engine is present, so calls should go straight
    // through.
    log_.clear();
    view->navigate("https://app.localhost/letter.html");
    view->run_script("third()");
    EXPECT_EQ(log_, (Log{"navigate https://app.localhost/letter.html", "script third()"}))
        << "once the engine is there, at once";
    EXPECT_EQ(view->uri(), "") << "the engine's blank page before the first navigation starts";
    // The fake's source has been index.html since the fixture was built, yet uri() stayed empty.
    // It is this event, not the source alone, that makes the view report an address.
    EXPECT_FALSE(navigation_starting(L"https://app.localhost/index.html", 1));
    EXPECT_EQ(view->uri(), "https://app.localhost/index.html");
}

// Developer tools turned on before the engine is there are on once it is, and a window asked for
// then opens once the engine is ready; off again, the window is refused.
TEST_F(WebView2Engine, DeveloperToolsOpenOnlyWhileOn) {
    // The switch is checked when the window is asked for, not when the queue runs. The first call
    // is therefore refused at once, while the one made after switching on is accepted and waits.
    auto view = start();
    ASSERT_TRUE(view) << start_error_;
    EXPECT_FALSE(view->open_developer_tools()) << "off by default";
    view->set_developer_tools(true);
    EXPECT_TRUE(view->open_developer_tools());
    environment_made();
    controller_made();
    EXPECT_TRUE(settings_->dev_tools);
    // Guards the next line, since back() on an empty log is undefined.
    ASSERT_FALSE(log_.empty());
    EXPECT_EQ(log_.back(), "open developer tools") << "the call waited for the engine";
    log_.clear();

    EXPECT_TRUE(view->open_developer_tools());
    EXPECT_EQ(log_, (Log{"open developer tools"})) << "at once when the engine is there";
    log_.clear();
    view->set_developer_tools(false);
    EXPECT_FALSE(settings_->dev_tools) << "the engine's setting follows";
    // Kept in a variable because both the refusal and its text are checked. The empty log below
    // shows that the engine was never asked.
    const auto refused = view->open_developer_tools();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "the developer tools are off");
    EXPECT_TRUE(log_.empty());
}

// A document script is added before the page it is for: what comes after it waits until the
// engine has added it.
TEST_F(WebView2Engine, CallsAfterADocumentScriptWaitUntilTheEngineHasIt) {
    // Adding a document script finishes asynchronously, and the page must not load before it is in
    // place. The view therefore holds back its queue from the moment it sends the script until the
    // engine's completion handler is called.
    auto view = start();
    ASSERT_TRUE(view) << start_error_;
    view->add_document_script("window.bridge = 1");
    view->navigate("https://app.localhost/index.html");
    environment_made();
    controller_made();
    ASSERT_FALSE(log_.empty());
    EXPECT_EQ(log_.back(), "document script window.bridge = 1") << "and no navigation yet";
    log_.clear();
    // The controller is there, but this call still has to line up behind the waiting navigation;
    // run at once, it would overtake it.
    view->run_script("first()");
    EXPECT_TRUE(log_.empty());
    ASSERT_TRUE(view_->document_script_done);
    EXPECT_EQ(view_->document_script_done->Invoke(S_OK, L"1"), S_OK);
    EXPECT_EQ(log_, (Log{"navigate https://app.localhost/index.html", "script first()"}));
    log_.clear();
    // A failed addition lets the calls go on all the same.
    view->add_document_script("window.other = 2");
    // The same wait applies with the engine long since ready: reload is logged only after the
    // completion below, even though that reports a failure. Otherwise one bad script would block
    // every later call.
    view->reload();
    EXPECT_EQ(log_, (Log{"document script window.other = 2"}));
    EXPECT_EQ(view_->document_script_done->Invoke(E_FAIL, nullptr), S_OK);
    EXPECT_EQ(log_, (Log{"document script window.other = 2", "reload"}));
}

TEST_F(WebView2Engine, ZoomMustBePositiveAndItsFailureIsAnswered) {
    auto view = start();
    ASSERT_TRUE(view) << start_error_;
    // NaN and infinity need their own cases: every ordered comparison with NaN is false, so a test
    // for "zero or less" would let it through, and infinity is greater than zero.
    const double refused[] = {0.0, -1.0, std::nan(""), std::numeric_limits<double>::infinity()};
    for (const double factor : refused) {
        EXPECT_EQ(view->set_zoom(factor), std::unexpected("the zoom factor must be positive"))
            << factor;
    }
    // The same values are tried again with the engine present, to show the check is the view's
    // own: the answer is the same and the log stays empty.
    engine_made();
    for (const double factor : refused) {
        EXPECT_EQ(view->set_zoom(factor), std::unexpected("the zoom factor must be positive"))
            << factor;
    }
    EXPECT_TRUE(log_.empty());
    EXPECT_TRUE(view->set_zoom(0.8));
    // Now the engine refuses. The factor 3.0 is valid, so the call does reach the engine and is
    // logged, and its failure code comes back as the error of set_zoom.
    controller_->zoom_result = E_INVALIDARG;
    auto failed = view->set_zoom(3.0);
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().starts_with("the zoom factor cannot be set: ")) << failed.error();
    EXPECT_EQ(log_, (Log{"zoom 0.800000", "zoom 3.000000"}));
}

TEST_F(WebView2Engine, NavigationsAskTheShellAndPageLoadsStartAndFinishInPairs) {
    // These are declared before the view because the callbacks refer to them: locals are destroyed
    // in reverse order, so the view and its callbacks go first. The other tests with callbacks
    // keep the same order.
    std::vector<std::string> asked;
    std::vector<std::pair<PageLoad, std::string>> loads;
    WebViewEvents events;
    events.navigation = [&](std::string_view url) {
        asked.emplace_back(url);
        return url.starts_with("https://app.localhost/");
    };
    events.page_load = [&](PageLoad phase, std::string_view url) {
        loads.emplace_back(phase, url);
    };
    auto view = start(std::move(events));
    ASSERT_TRUE(view) << start_error_;
    engine_made();

    // The helper returns the engine's cancel flag, so false means the navigation may go on. The
    // number is the navigation's id, which ties starts, redirects and completions together.
    EXPECT_FALSE(navigation_starting(L"https://app.localhost/index.html", 1));
    EXPECT_TRUE(navigation_starting(L"https://example.com/", 2)) << "refused: cancelled";
    EXPECT_FALSE(navigation_starting(L"https://app.localhost/index.html?r", 1, TRUE))
        << "a redirect is asked about too";
    // Cancels the redirect, but navigation 1 has already been reported as started, so its
    // completion must still be reported to close the pair.
    EXPECT_TRUE(navigation_starting(L"https://example.com/away", 1, TRUE));
    EXPECT_EQ(asked, (std::vector<std::string>{
                         "https://app.localhost/index.html", "https://example.com/",
                         "https://app.localhost/index.html?r", "https://example.com/away"}));
    ASSERT_EQ(loads.size(), 1u) << "one load started: the redirect goes on it, refusals start none";
    EXPECT_EQ(loads[0],
              std::pair(PageLoad::started, std::string("https://app.localhost/index.html")));

    // Id 2 was refused at its start and never opened a load, so there is nothing to finish.
    navigation_completed(2);
    EXPECT_EQ(loads.size(), 1u) << "a cancelled navigation completes without a page load";
    // The source now differs from the address the load started with, which shows that the finish
    // is reported with the engine's current address.
    view_->source = L"https://app.localhost/index.html#top";
    navigation_completed(1);
    ASSERT_EQ(loads.size(), 2u);
    EXPECT_EQ(loads[1],
              std::pair(PageLoad::finished, std::string("https://app.localhost/index.html#top")));
    // The first completion closed load 1, so a repeated one finds nothing open.
    navigation_completed(1);
    EXPECT_EQ(loads.size(), 2u) << "once";
}

// The callback returns nothing, so the shell learns of the address but cannot let the engine open
// the window. The second address shows that schemes other than https are reported as well.
TEST_F(WebView2Engine, NewWindowsAreReportedAndRefused) {
    std::vector<std::string> requested;
    WebViewEvents events;
    events.new_window = [&](std::string_view url) { requested.emplace_back(url); };
    auto view = start(std::move(events));
    ASSERT_TRUE(view) << start_error_;
    engine_made();
    for (const wchar_t* uri : {L"https://app.localhost/chats/42", L"mailto:a@b.c"}) {
        auto [reference, args] = made<fake::NewWindow>(uri);
        EXPECT_EQ(view_->new_window->Invoke(view_, args), S_OK);
        EXPECT_TRUE(args->handled) << "handled with no window: none opens";
    }
    EXPECT_EQ(requested,
              (std::vector<std::string>{"https://app.localhost/chats/42", "mailto:a@b.c"}));
}

TEST_F(WebView2Engine, RequestsOfTheWebClientAreServedAndAnsweredOnce) {
    std::optional<PageRequest> served;
    std::move_only_function<void(PageResponse)> respond;
    WebViewEvents events;
    // Both the request and the means to answer it are stored and the callback returns without
    // answering. This forces the view to take a deferral, which keeps the engine's request open
    // until the answer comes.
    events.serve = [&](PageRequest request, std::move_only_function<void(PageResponse)> answer) {
        served = std::move(request);
        respond = std::move(answer);
    };
    auto view = start(std::move(events));
    ASSERT_TRUE(view) << start_error_;
    engine_made();

    // The length is given because the text holds a zero byte: 8 characters of JSON, the zero and 4
    // of "tail" make 13. Without it the string would end after the 8, and a body cut at the zero
    // would go unnoticed.
    const std::string body("{\"id\":7}\0tail", 13);
    auto args = request(
        L"https://app.localhost/ipc/plugin%3Aevent%7Clisten?x=1#f", L"POST",
        {{L"Content-Type", L"application/json"}, {L"Origin", L"https://app.localhost"}}, &body);
    ASSERT_TRUE(served);
    EXPECT_EQ(served->method, "POST");
    // The query and the fragment are gone, while the percent escapes are left as they were sent:
    // "%3A" and "%7C" are not decoded.
    EXPECT_EQ(served->path, "/ipc/plugin%3Aevent%7Clisten");
    EXPECT_EQ(served->headers, (bridge::Headers{{"Content-Type", "application/json"},
                                                {"Origin", "https://app.localhost"}}));
    EXPECT_EQ(served->body, bridge::Bytes(body.begin(), body.end()));
    EXPECT_TRUE(served->main_view);
    EXPECT_EQ(served->view_uri, "https://app.localhost/index.html");
    EXPECT_TRUE(requested(args)->deferral_taken);
    EXPECT_EQ(requested(args)->responses, 0) << "the answer comes later";
    EXPECT_EQ(requested(args)->deferral->completed, 0);

    PageResponse answer;
    answer.status = 200;
    answer.content_type = "application/octet-stream";
    answer.body = {'a', 0, 'b'};
    // The headers are joined into one text with a line break after each, so a value holding a line
    // break would add a header line of its own. The view leaves such a header out whole, and only
    // X-Id follows the content type in what is sent.
    answer.headers = {{"X-Id", "7"}, {"X-Bad", "1\r\nX-Evil: 1"}};
    respond(std::move(answer));
    ASSERT_EQ(requested(args)->responses, 1);
    const auto* sent = requested(args)->answer();
    EXPECT_EQ(sent->status, 200);
    EXPECT_EQ(sent->reason, "OK");
    EXPECT_EQ(sent->headers, "Content-Type: application/octet-stream\r\nX-Id: 7\r\n");
    EXPECT_EQ(sent->body, std::string("a\0b", 3));
    EXPECT_EQ(requested(args)->deferral->completed, 1);
    // Destroys the answering function after use. Dropping an unused one sends an error in its
    // place, so this checks that a used one does not answer or complete the deferral a second
    // time.
    respond = nullptr;
    EXPECT_EQ(requested(args)->responses, 1) << "an answer that went adds nothing when dropped";
    EXPECT_EQ(requested(args)->deferral->completed, 1);

    // A request without a body whose answer is lost: a server error, so the page never hangs.
    served.reset();
    auto lost = request(L"https://app.localhost/index.html", L"GET");
    ASSERT_TRUE(served);
    EXPECT_EQ(served->method, "GET");
    EXPECT_TRUE(served->body.empty());
    // Here the function is destroyed without ever being called, which is what the view takes as a
    // lost answer: it sends the 500 itself and completes the deferral.
    respond = nullptr;
    ASSERT_EQ(requested(lost)->responses, 1);
    EXPECT_EQ(requested(lost)->answer()->status, 500);
    EXPECT_EQ(requested(lost)->answer()->reason, "Internal Server Error");
    EXPECT_EQ(requested(lost)->answer()->body, "the request was not answered");
    EXPECT_EQ(requested(lost)->deferral->completed, 1);

    // A request the shell cannot read is refused at once.
    served.reset();
    // The address cannot be parsed, so the serve callback is never reached. The 400 is given
    // within the event itself, which is why no deferral is needed.
    auto bad = request(L"not a url", L"GET");
    EXPECT_FALSE(served);
    ASSERT_EQ(requested(bad)->responses, 1);
    EXPECT_EQ(requested(bad)->answer()->status, 400);
    EXPECT_FALSE(requested(bad)->deferral_taken);
}

TEST_F(WebView2Engine, ProcessFailuresThatTakeThePageAwayReachTheShell) {
    std::vector<std::pair<bool, std::string>> ended;
    std::vector<std::string> failures;
    WebViewEvents events;
    events.process_ended = [&](bool browser, std::string reason) {
        ended.emplace_back(browser, std::move(reason));
    };
    events.failed = [&](std::string reason) { failures.push_back(std::move(reason)); };
    auto view = start(std::move(events));
    ASSERT_TRUE(view) << start_error_;
    engine_made();
    // Kinds 6 and 3 leave no entry, so the three expected entries belong to 0, 1 and 2 in that
    // order. The flag is true for kind 0 alone, the end of the browser process.
    for (const abi::ProcessFailedKind kind : {0, 6, 3, 1, 2}) {
        auto [reference, args] = made<fake::ProcessFailed>(kind);
        EXPECT_EQ(view_->process_failed->Invoke(view_, args), S_OK);
    }
    EXPECT_EQ(ended, (std::vector<std::pair<bool, std::string>>{
                         {true, "the web view's browser process ended"},
                         {false, "the web view's page process ended"},
                         {false, "the web view's page does not respond"}}))
        << "the GPU's and a subframe's processes come back by themselves";
    EXPECT_TRUE(failures.empty()) << "an end is not a failure when the shell takes ends";
}

// With no process_ended callback the same reason text goes to failed instead, so a shell that sets
// only that one still hears of the page's end.
TEST_F(WebView2Engine, WithoutAnEndHandlerAnEndIsAFailure) {
    std::vector<std::string> failures;
    WebViewEvents events;
    events.failed = [&](std::string reason) { failures.push_back(std::move(reason)); };
    auto view = start(std::move(events));
    ASSERT_TRUE(view) << start_error_;
    engine_made();
    auto [reference, args] = made<fake::ProcessFailed>(1);
    EXPECT_EQ(view_->process_failed->Invoke(view_, args), S_OK);
    EXPECT_EQ(failures, (std::vector<std::string>{"the web view's page process ended"}));
}

TEST_F(WebView2Engine, KeysGoDownToTheShellsAccelerators) {
    std::vector<std::pair<unsigned, bool>> asked;
    bool take = true;
    WebViewEvents events;
    // The return value becomes the event's handled flag. The two flags left unnamed are not
    // checked here.
    events.accelerator = [&](unsigned virtual_key, bool, bool, bool alt) {
        asked.emplace_back(virtual_key, alt);
        return take;
    };
    auto view = start(std::move(events));
    ASSERT_TRUE(view) << start_error_;
    engine_made();
    EXPECT_TRUE(key(abi::KeyEventKind::key_down, 'R')) << "taken: the page does not see it";
    EXPECT_FALSE(key(abi::KeyEventKind::key_up, 'R'));
    EXPECT_FALSE(key(abi::KeyEventKind::system_key_up, 'F'));
    take = false;
    EXPECT_FALSE(key(abi::KeyEventKind::key_down, VK_F5)) << "not taken: the page gets it";
    EXPECT_FALSE(key(abi::KeyEventKind::system_key_down, 'F'));
    // Five keys were sent and two of them were releases, which leaves R, F5 and F. Being asked
    // does not depend on the answer: the last two were passed on although the callback refused
    // them.
    ASSERT_EQ(asked.size(), 3u) << "key downs only";
    EXPECT_EQ(asked[0].first, unsigned{'R'});
    EXPECT_EQ(asked[1].first, unsigned{VK_F5});
    EXPECT_EQ(asked[2], std::pair(unsigned{'F'}, true)) << "a system key goes with Alt";
}

TEST_F(WebView2Engine, DownloadsGoWhereTheShellSaysAndFinishOnce) {
    namespace fs = std::filesystem;
    std::vector<fs::path> proposed;
    std::vector<std::pair<std::string, bool>> finished;
    WebViewEvents events;
    // The path returned replaces the engine's destination; no value leaves it alone. The two
    // downloads below take one branch each.
    events.download_started = [&](const fs::path& path) -> std::optional<fs::path> {
        proposed.push_back(path);
        if (path.filename() == L"report.pdf") {
            return fs::path(L"C:\\Users\\u\\Downloads\\report (1).pdf");
        }
        return std::nullopt;
    };
    events.download_finished = [&](std::string_view url, bool ok) {
        finished.emplace_back(url, ok);
    };
    auto view = start(std::move(events));
    ASSERT_TRUE(view) << start_error_;
    engine_made();

    auto [report_ref, report] = made<fake::Download>(L"https://files.example/report.pdf");
    auto [report_args_ref, report_args] =
        made<fake::DownloadStarting>(L"C:\\Users\\u\\Downloads\\report.pdf", report_ref);
    EXPECT_EQ(view_->download_starting->Invoke(view_, report_args), S_OK);
    EXPECT_EQ(proposed, (std::vector<fs::path>{L"C:\\Users\\u\\Downloads\\report.pdf"}));
    EXPECT_EQ(report_args->path, L"C:\\Users\\u\\Downloads\\report (1).pdf");
    // The view has subscribed to the download's state changes; without that, its end could not be
    // reported.
    ASSERT_TRUE(report->watched());

    auto [notes_ref, notes] = made<fake::Download>(L"blob:https://app.localhost/1");
    auto [notes_args_ref, notes_args] =
        made<fake::DownloadStarting>(L"C:\\Users\\u\\Downloads\\notes.txt", notes_ref);
    EXPECT_EQ(view_->download_starting->Invoke(view_, notes_args), S_OK);
    EXPECT_EQ(notes_args->replaced, 0) << "no answer keeps the engine's destination";
    EXPECT_EQ(notes_args->path, L"C:\\Users\\u\\Downloads\\notes.txt");

    // The two downloads are interleaved to show that each keeps its own address and end. Progress
    // reports nothing, completion gives true for the report and interruption gives false for the
    // notes. The report's later interruption is ignored because its end has already been told.
    report->change(abi::DownloadState::in_progress);
    EXPECT_TRUE(finished.empty());
    report->change(abi::DownloadState::completed);
    notes->change(abi::DownloadState::interrupted);
    report->change(abi::DownloadState::interrupted);
    EXPECT_EQ(finished,
              (std::vector<std::pair<std::string, bool>>{{"https://files.example/report.pdf", true},
                                                         {"blob:https://app.localhost/1", false}}));
}

TEST_F(WebView2Engine, ClosingLetsGoOfTheEngineAndItsEvents) {
    int asked = 0;
    WebViewEvents events;
    events.navigation = [&](std::string_view) {
        ++asked;
        return true;
    };
    auto view = start(std::move(events));
    ASSERT_TRUE(view) << start_error_;
    engine_made();
    // Each handler is removed with the token its subscription returned, and the controller is
    // closed last, when no event is connected any more.
    view.reset();
    EXPECT_EQ(log_,
              (Log{"remove navigation starting 1", "remove navigation completed 2",
                   "remove new window 3", "remove resource requested 4", "remove process failed 5",
                   "remove download starting 6", "remove accelerator 42", "close"}));
    // The fake still holds the handler after its removal, so this event does reach it. The handler
    // outlives the view and must notice that the view has gone: it returns success, cancels
    // nothing and does not call the shell.
    EXPECT_FALSE(navigation_starting(L"https://app.localhost/", 9));
    EXPECT_EQ(asked, 0) << "an event after the view went reaches nobody";
}

TEST_F(WebView2Engine, AViewThatWentBeforeTheEngineCameClosesIt) {
    auto early = start();
    ASSERT_TRUE(early) << start_error_;
    early->navigate("https://app.localhost/index.html");
    // The view goes before the first step is finished. Its completion handler is still held by the
    // fixture and can be invoked, but it must not ask for a controller, and the queued navigation
    // is dropped.
    early.reset();
    environment_made();
    EXPECT_FALSE(environment_->controller_done) << "no controller for a view that went";

    auto later = start();
    ASSERT_TRUE(later) << start_error_;
    later->navigate("https://app.localhost/index.html");
    environment_made();
    // This time the view goes between the two steps, when a controller has already been asked for.
    // One still arrives and has no owner, so the completion handler has to close it. The log has
    // no background, filter or navigation, so no setup was done on it first.
    later.reset();
    controller_made();
    EXPECT_EQ(log_, (Log{"close"})) << "the controller that came late is closed, nothing else";
}

TEST_F(WebView2Engine, EngineFailuresReachTheShell) {
    // The first of three places where starting can fail. This one is known at once, so it comes
    // back as the error of make_web_view; the two later ones arrive through completion handlers
    // and can only be reported by the failed callback.
    start_result_ = E_ACCESSDENIED;
    EXPECT_FALSE(start());
    EXPECT_TRUE(start_error_.starts_with("the web view cannot be started: ")) << start_error_;

    start_result_ = S_OK;
    std::vector<std::string> failures;
    WebViewEvents events;
    events.failed = [&](std::string reason) { failures.push_back(std::move(reason)); };
    // The callbacks are copied, not moved, because the second view below uses the same ones. Both
    // add to one list, so the expected size goes from 1 to 2.
    auto view = start(events);
    ASSERT_TRUE(view) << start_error_;
    environment_made(E_FAIL);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_TRUE(failures[0].starts_with("the web view's environment cannot be made: "))
        << failures[0];

    auto second = start(events);
    ASSERT_TRUE(second) << start_error_;
    environment_made();
    // The environment succeeded, so the failure belongs to the second step and carries a different
    // text.
    controller_made(E_ABORT);
    ASSERT_EQ(failures.size(), 2u);
    EXPECT_TRUE(failures[1].starts_with("the web view cannot be made: ")) << failures[1];
}

} // namespace
} // namespace parvel::shell::win32::webview2
