// The main window's web view on the installed engine, through its COM interfaces
// (webview2_abi.hpp). The engine is made asynchronously: calls made before it is there wait, in
// order, and its events go to the shell's callbacks, on the main thread (the engine calls back on
// the thread that made it).
#include "shell/win32/web_view.hpp"

#include <cmath>
#include <cstdio>
#include <deque>
#include <limits>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

// clang-format off
#include <windows.h>
#include <objbase.h>
#include <shlwapi.h>
// clang-format on

#include "core/utf8.hpp"
#include "core/windows/com_apartment.hpp"
#include "core/windows/system_message.hpp"
#include "shell/page_rules.hpp"
#include "shell/win32/webview2/com.hpp"
#include "shell/win32/webview2/engine_view.hpp"
#include "shell/win32/webview2/rules.hpp"
#include "shell/win32/webview2/runtime.hpp"
#include "shell/win32/webview2/webview2_abi.hpp"

namespace parvel::shell::win32 {
namespace {

namespace abi = webview2::abi;
using webview2::Callback;
using webview2::ComObject;
using webview2::ComPtr;
using webview2::CoTaskString;

// The engine version whose interfaces this code uses (the API reference's release 1.0.992.28,
// which asks for this runtime or later), so the engine answers with those interfaces.
constexpr wchar_t target_browser_version[] = L"94.0.992.31";

// The last stop for failures that no caller can be told of. `what` completes the sentence, as in
// "the web view cannot reload: ...", and success codes, S_FALSE among them, print nothing.
void note_failure(const char* what, HRESULT code) {
    if (FAILED(code)) {
        std::fprintf(stderr, "the web view cannot %s: %s\n", what, hresult_message(code).c_str());
    }
}

// The options the environment is made with. The engine may read them on a thread of its own.
class EnvironmentOptions final : public ComObject<abi::ICoreWebView2EnvironmentOptions> {
public:
    // The browser arguments are the one option taken from outside; the others start from the
    // defaults at the fields, and the engine can change any of them through the put methods.
    explicit EnvironmentOptions(std::wstring arguments) : arguments_(std::move(arguments)) {}

    HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
        return get(arguments_, value);
    }
    HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override {
        return put(arguments_, value);
    }
    HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return get(language_, value); }
    HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override { return put(language_, value); }
    HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
        return get(target_version_, value);
    }
    HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override {
        return put(target_version_, value);
    }
    HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
        if (allow == nullptr) {
            return E_POINTER;
        }
        const std::lock_guard lock(mutex_);
        *allow = single_sign_on_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) override {
        const std::lock_guard lock(mutex_);
        single_sign_on_ = allow;
        return S_OK;
    }

private:
    // The lock is held until the caller's copy is made, so a put on another thread cannot change
    // the string while it is being read.
    HRESULT get(const std::wstring& field, LPWSTR* value) {
        const std::lock_guard lock(mutex_);
        return webview2::copy_to_caller(field, value);
    }
    HRESULT put(std::wstring& field, LPCWSTR value) {
        const std::lock_guard lock(mutex_);
        // Null is taken as the empty string, since a std::wstring cannot be assigned a null
        // pointer.
        field = value == nullptr ? L"" : value;
        return S_OK;
    }

    // Guards the four fields below; each get and put takes it.
    std::mutex mutex_;
    std::wstring arguments_;
    std::wstring language_; // the system's
    std::wstring target_version_ = target_browser_version;
    BOOL single_sign_on_ = FALSE;
};

// What exists once the engine is made.
struct Engine {
    ComPtr<abi::ICoreWebView2Environment> environment;
    ComPtr<abi::ICoreWebView2Controller> controller;
    ComPtr<abi::ICoreWebView2> view;
    ComPtr<abi::ICoreWebView2_4> view4; // downloads; empty on an engine without them
};

std::string to_utf8(const CoTaskString& text) {
    return utf8::from_wide(text.view());
}

// Nothing when the body is over `max_invoke_body`: a stream that tells its size is refused
// before it is read, any other once it has gone past the bound.
std::optional<bridge::Bytes> read_all(IStream* stream) {
    bridge::Bytes body;
    // The engine's stream may have been read already; a stream that cannot seek is read on.
    stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
    STATSTG stat{};
    // The size a stream tells is a first check only. A stream that tells none, or tells too
    // little, is still held to the bound by the loop below.
    if (SUCCEEDED(stream->Stat(&stat, STATFLAG_NONAME)) && stat.cbSize.QuadPart > max_invoke_body) {
        return std::nullopt;
    }
    // The body comes in pieces of at most 64 KiB: 150 KiB from a stream that fills each read
    // arrive as 64, 64 and 22.
    std::vector<std::uint8_t> step(64 * 1024);
    for (;;) {
        ULONG got = 0;
        const HRESULT result = stream->Read(step.data(), static_cast<ULONG>(step.size()), &got);
        // Checked before the piece is added, so the body never passes the bound and the
        // subtraction cannot wrap below zero. Were the bound 100 with 90 bytes held, a piece of 10
        // would be taken and one of 11 refused.
        if (got > max_invoke_body - body.size()) {
            return std::nullopt;
        }
        body.insert(body.end(), step.begin(), step.begin() + got);
        // Looked at after the insert, because a read can bring its last bytes together with
        // S_FALSE. The test for zero bytes ends the loop on a stream that keeps answering S_OK
        // with nothing.
        if (FAILED(result) || result == S_FALSE || got == 0) {
            return body;
        }
    }
}

// The engine's answer to one request, given once; an answer that never came is a server error,
// so the page's request never hangs.
class PendingAnswer {
public:
    // Holds references of its own, so the answer can be given after the event handler has
    // returned. The deferral may be empty, for an answer given while the handler still runs.
    PendingAnswer(ComPtr<abi::ICoreWebView2Environment> environment,
                  ComPtr<abi::ICoreWebView2WebResourceRequestedEventArgs> args,
                  ComPtr<abi::ICoreWebView2Deferral> deferral)
        : environment_(std::move(environment)), args_(std::move(args)),
          deferral_(std::move(deferral)) {}
    // The object moved from is marked as answered; otherwise its destructor would send a 500 for a
    // request that the new object now has to answer.
    PendingAnswer(PendingAnswer&& other) noexcept
        : environment_(std::move(other.environment_)), args_(std::move(other.args_)),
          deferral_(std::move(other.deferral_)), answered_(std::exchange(other.answered_, true)) {}
    // Neither copied nor assigned: exactly one object owes the answer to a request.
    PendingAnswer& operator=(PendingAnswer&&) = delete;
    PendingAnswer(const PendingAnswer&) = delete;
    PendingAnswer& operator=(const PendingAnswer&) = delete;
    // This also covers a serve callback that lets its answer function go without calling it, as
    // that function owns this object.
    ~PendingAnswer() {
        if (!answered_) {
            answer(refusal_response(500, "the request was not answered"));
        }
    }

    void answer(PageResponse response) {
        // Marked before anything is sent, so a second answer is dropped and the destructor finds
        // nothing left to do.
        if (std::exchange(answered_, true)) {
            return;
        }
        note_failure("answer a request of the page", respond(response));
        // Completed even when the response could not be set, because the engine holds the request
        // open until the deferral is completed.
        if (deferral_) {
            note_failure("finish a request of the page", deferral_->Complete());
        }
    }

private:
    HRESULT respond(const PageResponse& response) {
        // The stream's size is a 32-bit UINT: a body over 4,294,967,295 bytes would be cut short
        // by the cast below.
        if (response.body.size() > std::numeric_limits<UINT>::max()) {
            return E_OUTOFMEMORY;
        }
        // The stream holds its own copy of the body.
        auto content = ComPtr<IStream>::adopt(
            ::SHCreateMemStream(response.body.data(), static_cast<UINT>(response.body.size())));
        // A null stream is the call's only sign of failure and comes with no code, so one is
        // chosen here.
        if (!content) {
            return E_OUTOFMEMORY;
        }
        // The phrase is looked up from the status as response_status gives it, not from the page's
        // own number, so the two sent to the engine belong together.
        const int status = webview2::response_status(response.status);
        const std::wstring reason = utf8::to_wide(webview2::reason_phrase(status));
        const std::wstring headers = utf8::to_wide(webview2::response_headers(response));
        ComPtr<abi::ICoreWebView2WebResourceResponse> made;
        const HRESULT result = environment_->CreateWebResourceResponse(
            content.get(), status, reason.c_str(), headers.c_str(), made.put());
        if (FAILED(result)) {
            return result;
        }
        return args_->put_Response(made.get());
    }

    ComPtr<abi::ICoreWebView2Environment> environment_;
    ComPtr<abi::ICoreWebView2WebResourceRequestedEventArgs> args_;
    ComPtr<abi::ICoreWebView2Deferral> deferral_;
    bool answered_ = false;
};

// The view's state, shared with the engine's callbacks, which hold it weakly: a callback that
// comes after the view went does nothing.
class ViewState : public std::enable_shared_from_this<ViewState> {
public:
    // The object must be owned by a std::shared_ptr, as make_web_view does it: weak_from_this() is
    // empty on any other, and the engine's callbacks would then all do nothing.
    ViewState(HWND parent, WebViewEvents events, abi::Color background)
        : parent_(parent), events_(std::move(events)), background_(background) {}

    // The environment is made (or could not be): the controller is made next.
    void environment_made(HRESULT result, abi::ICoreWebView2Environment* environment) {
        if (closed_) {
            return;
        }
        // A success code without an environment counts as a failure too, since there would be
        // nothing to go on with.
        if (FAILED(result) || environment == nullptr) {
            fail("the web view's environment cannot be made: " + hresult_message(result));
            return;
        }
        // The argument is only lent for the length of the callback, so a reference is kept for
        // making the controller's engine and, later, the responses.
        environment_ = ComPtr<abi::ICoreWebView2Environment>::share(environment);
        std::weak_ptr<ViewState> weak = weak_from_this();
        auto done = Callback<abi::ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>::make(
            [weak](HRESULT made, abi::ICoreWebView2Controller* controller) {
                // A controller can arrive too late in two ways. If the state is gone it is closed
                // right here; if the state is still held but closed, controller_made closes it.
                // Left unclosed, it would go on living in the parent window with no owner.
                if (auto self = weak.lock()) {
                    self->controller_made(made, controller);
                } else if (SUCCEEDED(made) && controller != nullptr) {
                    controller->Close(); // the view went while it was made
                }
                return S_OK;
            });
        const HRESULT started = environment->CreateCoreWebView2Controller(parent_, done.get());
        // A refusal to start comes back at once, not through the handler, but is reported by the
        // same `failed` event.
        if (FAILED(started)) {
            fail("the web view cannot be made: " + hresult_message(started));
        }
    }

    // Adds a script to every document from the next navigation on. The engine adds it
    // asynchronously, and a navigation before it is done may miss it: later calls wait.
    void add_document_script(Engine& engine, const std::wstring& script) {
        std::weak_ptr<ViewState> weak = weak_from_this();
        auto done =
            Callback<abi::ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>::make(
                [weak](HRESULT added, LPCWSTR) {
                    note_failure("add the bridge to its pages", added);
                    if (auto self = weak.lock()) {
                        --self->scripts_being_added_;
                        // Taken down and resumed whether or not the script could be added, so one
                        // failed script does not hold the queue. With other scripts still on their
                        // way the count stays above zero and run_pending returns without running a
                        // call.
                        self->run_pending();
                    }
                    return S_OK;
                });
        // Raised before the call, so that a completion arriving inside it would find the count at
        // 1, not at 0.
        ++scripts_being_added_;
        const HRESULT started =
            engine.view->AddScriptToExecuteOnDocumentCreated(script.c_str(), done.get());
        if (FAILED(started)) {
            note_failure("add the bridge to its pages", started);
            // No completion is awaited for a call that did not start, so its count is taken back
            // here; otherwise every later call would wait for good. When run_pending is the
            // caller, its loop looks at the count again and goes on.
            --scripts_being_added_;
        }
    }

    // Runs a call on the engine now, or once it is made.
    void run(std::move_only_function<void(Engine&)> call) {
        if (closed_) {
            return;
        }
        // Example: on a ready engine, add_document_script runs at once and raises the count to 1.
        // A navigate made right after it is queued, and runs when the script's completion brings
        // the count back to 0, so the page it loads has the script.
        if (engine_ && scripts_being_added_ == 0) {
            call(*engine_);
            return;
        }
        pending_.push_back(std::move(call));
    }

    // Null until the controller is made and again after close(). It points into engine_, so it
    // must not be kept beyond the call that asked for it. Callers that use it do not wait for
    // scripts being added.
    [[nodiscard]] Engine* engine() { return engine_ ? &*engine_ : nullptr; }

    // Kept for an engine still being made, which takes it with its other settings.
    void set_developer_tools(bool enabled) {
        developer_tools_ = enabled;
        if (engine_) {
            ComPtr<abi::ICoreWebView2Settings> settings;
            HRESULT result = engine_->view->get_Settings(settings.put());
            if (SUCCEEDED(result)) {
                result = settings->put_AreDevToolsEnabled(enabled ? TRUE : FALSE);
            }
            note_failure("set its developer tools", result);
        }
    }
    [[nodiscard]] bool developer_tools() const { return developer_tools_; }

    // What the view shows: nothing before its first navigation (the engine's own blank page).
    [[nodiscard]] std::string shown() const { return navigated_ ? source() : std::string(); }

    // Empty both without an engine and when the address cannot be read; callers cannot tell the
    // two apart.
    [[nodiscard]] std::string source() const {
        if (!engine_) {
            return {};
        }
        CoTaskString uri;
        if (FAILED(engine_->view->get_Source(uri.put()))) {
            return {};
        }
        return to_utf8(uri);
    }

    // Runs the script; its result is not looked at.
    void run_script(Engine& engine, const std::wstring& script) {
        // One handler is made at the first script and shared by all later ones, which works
        // because it keeps no state and ignores what it is given.
        if (!script_done_) {
            script_done_ = Callback<abi::ICoreWebView2ExecuteScriptCompletedHandler>::make(
                [](HRESULT, LPCWSTR) { return S_OK; });
        }
        note_failure("run a script",
                     engine.view->ExecuteScript(script.c_str(), script_done_.get()));
    }

    void close() {
        // Set first, so that events raised while the engine is being taken down below find the
        // view closed, and a second close() does nothing.
        if (std::exchange(closed_, true)) {
            return;
        }
        // Calls still waiting are dropped unrun; run() takes no new ones from here on.
        pending_.clear();
        if (engine_) {
            abi::ICoreWebView2* view = engine_->view.get();
            view->remove_NavigationStarting(navigation_starting_);
            view->remove_NavigationCompleted(navigation_completed_);
            view->remove_NewWindowRequested(new_window_);
            view->remove_WebResourceRequested(resource_requested_);
            view->remove_ProcessFailed(process_failed_);
            // Mirrors configure(), which follows downloads only on an engine that has this
            // interface.
            if (engine_->view4) {
                engine_->view4->remove_DownloadStarting(download_starting_);
            }
            engine_->controller->remove_AcceleratorKeyPressed(accelerator_);
            // Closed while the references are still held: this takes the view down at once,
            // whereas letting the references go would wait for whoever else holds one.
            engine_->controller->Close();
            engine_.reset();
        }
        // Outside the branch above because the environment comes first: a view closed while its
        // controller is being made has an environment but no engine.
        environment_.reset();
    }

private:
    void fail(std::string reason) {
        if (events_.failed) {
            events_.failed(std::move(reason));
        }
    }

    void controller_made(HRESULT result, abi::ICoreWebView2Controller* controller) {
        if (closed_) {
            if (SUCCEEDED(result) && controller != nullptr) {
                controller->Close();
            }
            return;
        }
        if (FAILED(result) || controller == nullptr) {
            fail("the web view cannot be made: " + hresult_message(result));
            return;
        }
        Engine engine;
        engine.environment = environment_;
        engine.controller = ComPtr<abi::ICoreWebView2Controller>::share(controller);
        const HRESULT got = controller->get_CoreWebView2(engine.view.put());
        // A controller without a view is of no use and nobody else would close it, so that is done
        // before the failure is reported.
        if (FAILED(got) || !engine.view) {
            controller->Close();
            fail("the web view cannot be made: " + hresult_message(got));
            return;
        }
        // An engine without this newer interface is no failure: view4 stays empty, and the code
        // that follows downloads is passed over.
        engine.view4 =
            engine.view.as<abi::ICoreWebView2_4>().value_or(ComPtr<abi::ICoreWebView2_4>());
        // Done before engine_ is set and the queue runs. The event handlers are thus in place for
        // the first queued navigation, and a run() made meanwhile is still queued behind the
        // earlier calls.
        configure(engine);
        engine_ = std::move(engine);
        run_pending();
    }

    // Calls made while the engine was being made, or while a document script was being added,
    // in the order they were made, until one adds a script again.
    void run_pending() {
        // Each condition is looked at again on every turn, since the call just made may have added
        // a script, or closed the view and so emptied engine_.
        while (!pending_.empty() && engine_ && scripts_being_added_ == 0 && !closed_) {
            // Moved out and taken off the queue before it runs: the call may itself queue another
            // or close the view, which clears the queue and would destroy the function while it is
            // running.
            auto call = std::move(pending_.front());
            pending_.pop_front();
            call(*engine_);
        }
    }

    // Zoom keys off (the application zooms), the background, and the events.
    void configure(Engine& engine) {
        ComPtr<abi::ICoreWebView2Settings> settings;
        // `result` is carried through both settings. If the settings object cannot be had, neither
        // put is tried on the empty pointer, and both notes print that one failure.
        HRESULT result = engine.view->get_Settings(settings.put());
        if (SUCCEEDED(result)) {
            result = settings->put_IsZoomControlEnabled(FALSE);
        }
        note_failure("turn its zoom keys off", result);
        if (SUCCEEDED(result)) {
            result = settings->put_AreDevToolsEnabled(developer_tools_ ? TRUE : FALSE);
        }
        note_failure("set its developer tools", result);
        // The background needs a newer controller interface; on an engine without it the colour is
        // left as the engine has it, with no note.
        if (auto controller2 = engine.controller.as<abi::ICoreWebView2Controller2>()) {
            note_failure("set its background",
                         (*controller2)->put_DefaultBackgroundColor(background_));
        }

        // Each handler below is a temporary that goes at the end of its statement; the engine
        // keeps it by a reference of its own. The token written by each add call is what close()
        // needs to remove the handler again.
        abi::ICoreWebView2* view = engine.view.get();
        note_failure(
            "follow navigations",
            view->add_NavigationStarting(callback<abi::ICoreWebView2NavigationStartingEventHandler>(
                                             &ViewState::navigation_starting)
                                             .get(),
                                         &navigation_starting_));
        note_failure("follow page loads",
                     view->add_NavigationCompleted(
                         callback<abi::ICoreWebView2NavigationCompletedEventHandler>(
                             &ViewState::navigation_completed)
                             .get(),
                         &navigation_completed_));
        note_failure(
            "refuse new windows",
            view->add_NewWindowRequested(callback<abi::ICoreWebView2NewWindowRequestedEventHandler>(
                                             &ViewState::new_window_requested)
                                             .get(),
                                         &new_window_));
        note_failure("serve the web client",
                     view->add_WebResourceRequested(
                         callback<abi::ICoreWebView2WebResourceRequestedEventHandler>(
                             &ViewState::resource_requested)
                             .get(),
                         &resource_requested_));
        const std::wstring filter(webview2::app_request_filter);
        // The engine raises WebResourceRequested only for addresses that match a filter, so
        // without this call the handler just added would not hear of any request.
        note_failure("serve the web client", view->AddWebResourceRequestedFilter(
                                                 filter.c_str(), abi::WebResourceContext::all));
        note_failure("follow its processes",
                     view->add_ProcessFailed(callback<abi::ICoreWebView2ProcessFailedEventHandler>(
                                                 &ViewState::process_failed)
                                                 .get(),
                                             &process_failed_));
        if (engine.view4) {
            note_failure("follow downloads",
                         engine.view4->add_DownloadStarting(
                             callback<abi::ICoreWebView2DownloadStartingEventHandler>(
                                 &ViewState::download_starting)
                                 .get(),
                             &download_starting_));
        }
        note_failure("pass menu keys on",
                     engine.controller->add_AcceleratorKeyPressed(
                         callback<abi::ICoreWebView2AcceleratorKeyPressedEventHandler>(
                             &ViewState::accelerator_key)
                             .get(),
                         &accelerator_));
    }

    // An engine callback that runs `member` while the view is there.
    template <class Interface, class... Args>
    ComPtr<Interface> callback(HRESULT (ViewState::*member)(Args...)) {
        // The interface is named by the caller and the argument types are taken from the member,
        // so a member whose parameters do not fit the interface's Invoke does not compile.
        std::weak_ptr<ViewState> weak = weak_from_this();
        return Callback<Interface>::make([weak, member](Args... args) -> HRESULT {
            // The strong pointer is held until the member returns, so the state outlasts an event
            // in which the application lets the view go. Testing closed_ as well covers a state
            // that something still holds after close().
            auto self = weak.lock();
            if (!self || self->closed_) {
                return S_OK;
            }
            return (self.get()->*member)(args...);
        });
    }

    HRESULT navigation_starting(abi::ICoreWebView2* /*sender*/,
                                abi::ICoreWebView2NavigationStartingEventArgs* args) {
        CoTaskString uri;
        if (HRESULT result = args->get_Uri(uri.put()); FAILED(result)) {
            return result;
        }
        const std::string url = to_utf8(uri);
        // Without a navigation callback every address is allowed. A refused one is cancelled
        // before navigated_ is set, so shown() stays empty if the very first navigation is
        // refused.
        if (events_.navigation && !events_.navigation(url)) {
            return args->put_Cancel(TRUE);
        }
        navigated_ = true;
        // A redirect goes on the page load that started it.
        BOOL redirected = FALSE;
        args->get_IsRedirected(&redirected);
        UINT64 id = 0;
        // Example: navigation 7 starts at one address and is redirected to another. The event
        // comes twice with id 7; the second is marked as redirected and stops here, so the page
        // load is reported as started once. The navigation callback above has still judged both
        // addresses.
        if (redirected || FAILED(args->get_NavigationId(&id))) {
            return S_OK;
        }
        // Remembered even without a page_load callback; navigation_completed takes it out again.
        started_.insert(id);
        if (events_.page_load) {
            events_.page_load(PageLoad::started, url);
        }
        return S_OK;
    }

    HRESULT navigation_completed(abi::ICoreWebView2* /*sender*/,
                                 abi::ICoreWebView2NavigationCompletedEventArgs* args) {
        // Cancelled navigations complete too; only a load that started finishes.
        UINT64 id = 0;
        // Erasing answers 0 for an id that was never put in, which is how a cancelled navigation
        // is told from a load.
        if (FAILED(args->get_NavigationId(&id)) || started_.erase(id) == 0) {
            return S_OK;
        }
        if (events_.page_load) {
            // The start was reported with the address asked for; this is the view's address now,
            // so after a redirect the two differ. Whether the load succeeded is not asked: one
            // that ended in an error is reported as finished too.
            events_.page_load(PageLoad::finished, source());
        }
        return S_OK;
    }

    HRESULT new_window_requested(abi::ICoreWebView2* /*sender*/,
                                 abi::ICoreWebView2NewWindowRequestedEventArgs* args) {
        CoTaskString uri;
        // The callback only hears of the address and may open it elsewhere; its being absent, or
        // the address being unreadable, does not change the refusal below.
        if (SUCCEEDED(args->get_Uri(uri.put())) && events_.new_window) {
            events_.new_window(to_utf8(uri));
        }
        // Handled with no new window given: the page gets none.
        return args->put_Handled(TRUE);
    }

    // Collects the method, address, headers and body of a request, has page_request make one value
    // of them, and answers at once if that cannot be served. Otherwise the request goes to the
    // serve callback with a function that may answer it later.
    HRESULT resource_requested(abi::ICoreWebView2* /*sender*/,
                               abi::ICoreWebView2WebResourceRequestedEventArgs* args) {
        ComPtr<abi::ICoreWebView2WebResourceRequest> request;
        if (HRESULT result = args->get_Request(request.put()); FAILED(result)) {
            return result;
        }
        CoTaskString uri;
        CoTaskString method;
        request->get_Uri(uri.put());
        request->get_Method(method.put());

        // A list of pairs, not a map, so a header that occurs more than once keeps all its
        // entries, in the engine's order.
        std::vector<std::pair<std::wstring, std::wstring>> pairs;
        ComPtr<abi::ICoreWebView2HttpRequestHeaders> headers;
        ComPtr<abi::ICoreWebView2HttpHeadersCollectionIterator> header;
        if (SUCCEEDED(request->get_Headers(headers.put())) && headers &&
            SUCCEEDED(headers->GetIterator(header.put())) && header) {
            BOOL more = FALSE;
            header->get_HasCurrentHeader(&more);
            while (more) {
                CoTaskString name;
                CoTaskString value;
                if (SUCCEEDED(header->GetCurrentHeader(name.put(), value.put()))) {
                    pairs.emplace_back(name.view(), value.view());
                }
                // A failed step may leave `more` as it was, true, and the loop would then read the
                // same header for ever.
                if (FAILED(header->MoveNext(&more))) {
                    break;
                }
            }
        }
        // Empty means one thing only, a body over the bound. A request without content, such as a
        // plain GET, gets a body of no bytes instead, so the two are not mixed up.
        std::optional<bridge::Bytes> body;
        ComPtr<IStream> content;
        if (SUCCEEDED(request->get_Content(content.put())) && content) {
            body = read_all(content.get());
        } else {
            body.emplace();
        }

        auto args_held = ComPtr<abi::ICoreWebView2WebResourceRequestedEventArgs>::share(args);
        auto page =
            webview2::page_request(to_utf8(method), to_utf8(uri), webview2::header_list(pairs),
                                   body ? std::move(*body) : bridge::Bytes{}, source());
        if (page) {
            // A request whose body was refused is passed on without its bytes and marked, which
            // leaves the reply to the code that serves it.
            page->body_too_large = !body;
        }
        if (!page || !events_.serve) {
            // No deferral is taken, because the response is set before this handler returns. A
            // request that page_request turned down gets 400; one in order, but with no callback
            // to serve it, gets 404.
            PendingAnswer(environment_, args_held, {})
                .answer(page ? refusal_response(404, "not found")
                             : refusal_response(400, "bad request"));
            return S_OK;
        }
        // Answered later (an asynchronous command): the engine waits on the deferral.
        ComPtr<abi::ICoreWebView2Deferral> deferral;
        if (HRESULT result = args->GetDeferral(deferral.put()); FAILED(result)) {
            return result;
        }
        // The function owns the pending answer with its own references, so it does not need the
        // view's state to be there when it is called. It must be called, and let go, on this
        // thread, as the engine's objects belong to this thread's apartment.
        events_.serve(
            std::move(*page),
            [pending = PendingAnswer(environment_, std::move(args_held), std::move(deferral))](
                PageResponse response) mutable { pending.answer(std::move(response)); });
        return S_OK;
    }

    HRESULT process_failed(abi::ICoreWebView2* /*sender*/,
                           abi::ICoreWebView2ProcessFailedEventArgs* args) {
        abi::ProcessFailedKind kind = 0;
        if (HRESULT result = args->get_ProcessFailedKind(&kind); FAILED(result)) {
            return result;
        }
        // process_end gives nothing for a kind that needs no report, and the event is then passed
        // over.
        if (auto end = webview2::process_end(kind)) {
            if (events_.process_ended) {
                events_.process_ended(end->browser, std::move(end->reason));
            } else {
                // Without a process_ended callback the reason still reaches the application,
                // through the general failure event.
                fail(std::move(end->reason));
            }
        }
        return S_OK;
    }

    HRESULT download_starting(abi::ICoreWebView2* /*sender*/,
                              abi::ICoreWebView2DownloadStartingEventArgs* args) {
        CoTaskString path;
        if (SUCCEEDED(args->get_ResultFilePath(path.put())) && events_.download_started) {
            const std::filesystem::path proposed{std::wstring(path.view())};
            // The callback may answer with another path. Without an answer, the one the engine
            // proposed stands.
            if (auto replaced = events_.download_started(proposed)) {
                note_failure("place a download", args->put_ResultFilePath(replaced->c_str()));
            }
        }
        ComPtr<abi::ICoreWebView2DownloadOperation> operation;
        // Done whether or not the path could be read or replaced, so the end of the download is
        // still reported.
        if (SUCCEEDED(args->get_DownloadOperation(operation.put())) && operation) {
            watch(operation);
        }
        return S_OK;
    }

    // Reports the download's end once: completed, or interrupted (which ends it for the page).
    void watch(const ComPtr<abi::ICoreWebView2DownloadOperation>& operation) {
        std::weak_ptr<ViewState> weak = weak_from_this();
        auto changed = Callback<abi::ICoreWebView2StateChangedEventHandler>::make(
            [weak, reported = false](abi::ICoreWebView2DownloadOperation* download,
                                     IUnknown* /*args*/) mutable {
                abi::DownloadState state = abi::DownloadState::in_progress;
                // The order of the tests matters: `reported` is set only once the state is known
                // and is no longer in progress. With the states in progress, completed, completed,
                // the first returns without setting it, the second sets it and goes on, the third
                // finds it set and returns.
                if (FAILED(download->get_State(&state)) ||
                    state == abi::DownloadState::in_progress || std::exchange(reported, true)) {
                    return S_OK;
                }
                CoTaskString uri;
                download->get_Uri(uri.put());
                auto self = weak.lock();
                // This handler keeps a flag for its one download and so is not made by callback();
                // it repeats the tests for a state that is gone or closed.
                if (self && !self->closed_ && self->events_.download_finished) {
                    self->events_.download_finished(to_utf8(uri),
                                                    state == abi::DownloadState::completed);
                }
                return S_OK;
            });
        // The token is not kept: the handler stays on the operation for as long as that lives, and
        // reports nothing once the view has gone.
        abi::EventToken token;
        note_failure("follow a download", operation->add_StateChanged(changed.get(), &token));
    }

    HRESULT accelerator_key(abi::ICoreWebView2Controller* /*sender*/,
                            abi::ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
        abi::KeyEventKind kind = abi::KeyEventKind::key_up;
        UINT key = 0;
        // Only presses are offered to the application. A release, or a key whose details cannot be
        // read, goes on to the page as usual.
        if (FAILED(args->get_KeyEventKind(&kind)) || FAILED(args->get_VirtualKey(&key)) ||
            (kind != abi::KeyEventKind::key_down && kind != abi::KeyEventKind::system_key_down) ||
            !events_.accelerator) {
            return S_OK;
        }
        // The key went down in the engine's process: the keyboard's state now, not this thread's
        // message queue's, says which modifiers are held.
        const bool ctrl = ::GetAsyncKeyState(VK_CONTROL) < 0;
        const bool shift = ::GetAsyncKeyState(VK_SHIFT) < 0;
        const bool alt =
            kind == abi::KeyEventKind::system_key_down || ::GetAsyncKeyState(VK_MENU) < 0;
        // A key the application takes is marked as handled, which keeps it from the page; any
        // other goes on to it.
        if (events_.accelerator(key, ctrl, shift, alt)) {
            return args->put_Handled(TRUE);
        }
        return S_OK;
    }

    HWND parent_;
    WebViewEvents events_;
    abi::Color background_;
    // Set by environment_made, before there is an engine; kept beside the engine's copy because
    // each pending answer takes its reference from here.
    ComPtr<abi::ICoreWebView2Environment> environment_;
    // Empty while the engine is being made and again after close(); run() and run_pending() go by
    // it.
    std::optional<Engine> engine_;
    std::deque<std::move_only_function<void(Engine&)>> pending_;
    // While this is above zero, run() queues its calls even though the engine is there.
    int scripts_being_added_ = 0;
    ComPtr<abi::ICoreWebView2ExecuteScriptCompletedHandler> script_done_;
    // Page loads that started and have not finished.
    std::set<UINT64> started_;
    abi::EventToken navigation_starting_;
    abi::EventToken navigation_completed_;
    abi::EventToken new_window_;
    abi::EventToken resource_requested_;
    abi::EventToken process_failed_;
    abi::EventToken download_starting_;
    abi::EventToken accelerator_;
    // Set by the first navigation that is allowed, and not taken back afterwards.
    bool navigated_ = false;
    bool closed_ = false;
    // The wish as last set, with or without an engine: configure() hands it on, and
    // open_developer_tools() asks it before anything else.
    bool developer_tools_ = false;
};

class EngineWebView final : public WebView {
public:
    EngineWebView(std::unique_ptr<com::Apartment> apartment, std::shared_ptr<ViewState> state)
        : apartment_(std::move(apartment)), state_(std::move(state)) {}
    EngineWebView(const EngineWebView&) = delete;
    EngineWebView& operator=(const EngineWebView&) = delete;
    // Closed explicitly, since a callback that is running may still hold the state, and the engine
    // has to be taken down with the view and not when that callback ends.
    ~EngineWebView() override { state_->close(); }

    void set_bounds(const RECT& bounds) override {
        // The rectangle is captured by value because the call may run long after this one returns.
        // Several calls made before the engine is there all run in order, so the last one counts.
        state_->run([bounds](Engine& engine) {
            note_failure("place itself", engine.controller->put_Bounds(bounds));
        });
    }
    void navigate(const std::string& url) override {
        state_->run([uri = utf8::to_wide(url)](Engine& engine) {
            note_failure("navigate", engine.view->Navigate(uri.c_str()));
        });
    }
    void reload() override {
        state_->run([](Engine& engine) { note_failure("reload", engine.view->Reload()); });
    }
    Status set_zoom(double factor) override {
        // Refused before either path is taken, so a NaN, an infinity, zero or a negative factor is
        // told to the caller and does not turn up later as a failure of a queued call.
        if (!std::isfinite(factor) || factor <= 0) {
            return std::unexpected("the zoom factor must be positive");
        }
        // With an engine there the caller gets its real answer. Before that, success means only
        // that the factor was accepted, and a failure at the queued call goes to stderr.
        if (Engine* engine = state_->engine()) {
            const HRESULT result = engine->controller->put_ZoomFactor(factor);
            if (FAILED(result)) {
                return std::unexpected("the zoom factor cannot be set: " + hresult_message(result));
            }
            return {};
        }
        state_->run([factor](Engine& engine) {
            note_failure("zoom", engine.controller->put_ZoomFactor(factor));
        });
        return {};
    }
    void add_document_script(std::string script) override {
        // A plain pointer is enough: the queue that holds this call is a member of the state, so
        // the call cannot outlast it. A shared pointer here would make the state own itself for as
        // long as the call waits.
        state_->run([state = state_.get(), text = utf8::to_wide(script)](Engine& engine) {
            state->add_document_script(engine, text);
        });
    }
    void run_script(std::string script) override {
        state_->run([state = state_.get(), text = utf8::to_wide(script)](Engine& engine) {
            state->run_script(engine, text);
        });
    }
    void set_visible(bool visible) override {
        state_->run([visible](Engine& engine) {
            note_failure("show or hide itself", engine.controller->put_IsVisible(visible));
        });
    }
    void focus() override {
        state_->run([](Engine& engine) {
            note_failure("take the focus",
                         engine.controller->MoveFocus(abi::MoveFocusReason::programmatic));
        });
    }
    void set_developer_tools(bool enabled) override { state_->set_developer_tools(enabled); }
    Status open_developer_tools() override {
        if (!state_->developer_tools()) {
            return std::unexpected("the developer tools are off");
        }
        // As with the zoom, an engine that is there answers the caller directly. A queued call
        // runs after configure() has passed the developer-tools setting on, so the window is not
        // asked for before the tools are on.
        if (Engine* engine = state_->engine()) {
            const HRESULT result = engine->view->OpenDevToolsWindow();
            if (FAILED(result)) {
                return std::unexpected("the developer tools cannot be opened: " +
                                       hresult_message(result));
            }
            return {};
        }
        state_->run([](Engine& engine) {
            note_failure("open its developer tools", engine.view->OpenDevToolsWindow());
        });
        return {};
    }
    [[nodiscard]] std::string uri() const override { return state_->shown(); }

private:
    std::unique_ptr<com::Apartment> apartment_; // goes last
    // Declared after the apartment and so destroyed before it: the COM references it holds have to
    // be released while the apartment is still there.
    std::shared_ptr<ViewState> state_;
};

} // namespace

namespace webview2 {

std::expected<std::unique_ptr<WebView>, std::string> make_web_view(HWND parent,
                                                                   const WindowOptions& options,
                                                                   const MakeEnvironment& make,
                                                                   WebViewEvents events) {
    // This thread's COM apartment, single-threaded as the engine needs it, for the view's life.
    auto apartment = std::make_unique<com::Apartment>(COINIT_APARTMENTTHREADED);
    // This fails, for one, on a thread that already joined the multithreaded apartment, as COM
    // does not let a thread change its kind.
    if (FAILED(apartment->result())) {
        return std::unexpected("the web view needs a single-threaded COM apartment: " +
                               hresult_message(apartment->result()));
    }
    const Colour colour = background_colour(options.background);
    auto state = std::make_shared<ViewState>(parent, std::move(events),
                                             abi::Color{colour.a, colour.r, colour.g, colour.b});
    // The reference held here ends with this function; an engine that reads the options later
    // keeps them by its own.
    auto environment_options =
        ComObject<abi::ICoreWebView2EnvironmentOptions>::make<EnvironmentOptions>(
            utf8::to_wide(options.browser_args));
    std::weak_ptr<ViewState> weak = state;
    auto done = Callback<abi::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>::make(
        [weak](HRESULT result, abi::ICoreWebView2Environment* environment) {
            // If the view went before its environment was made, there is nothing to close yet: no
            // controller was asked for, and the environment is left to the engine.
            if (auto self = weak.lock()) {
                self->environment_made(result, environment);
            }
            return S_OK;
        });
    const HRESULT started = make(environment_options.get(), done.get());
    // Nothing is left behind on this path: the locals go in reverse order, so the apartment, made
    // first, is the last to end.
    if (FAILED(started)) {
        return std::unexpected("the web view cannot be started: " + hresult_message(started));
    }
    // Returned before the engine exists. The view can be used at once, since its calls wait in the
    // queue, and a failure from here on comes through the `failed` event. The state is moved, so
    // the view is its lasting owner and the handler above holds it only weakly.
    return std::make_unique<EngineWebView>(std::move(apartment), std::move(state));
}

} // namespace webview2

std::expected<std::unique_ptr<WebView>, std::string>
create_web_view(HWND parent, const WindowOptions& options, const std::filesystem::path& user_data,
                WebViewEvents events) {
    auto runtime = webview2::find_runtime();
    if (!runtime) {
        return std::unexpected(runtime.error());
    }
    auto library = webview2::RuntimeLibrary::load(*runtime);
    if (!library) {
        return std::unexpected(library.error());
    }
    // The function owns the loaded library's entry and a copy of the folder, so it depends on
    // nothing local to this call. Letting it go afterwards does not unload the library, because
    // RuntimeLibrary has no destructor that would.
    return webview2::make_web_view(
        parent, options,
        [library = std::move(*library), folder = user_data.wstring()](
            abi::ICoreWebView2EnvironmentOptions* environment_options,
            abi::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) {
            return library.create_environment(folder, environment_options, done);
        },
        std::move(events));
}

} // namespace parvel::shell::win32
