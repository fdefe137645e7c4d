/*
 * Declares the calls by which the shell drives the web view engine and the callbacks by which the
 * engine answers. Control runs from the environment, which creates a controller, to the view the
 * controller gives out, and then to events registered on the view, the controller or a download.
 * The engine calls a handler's `Invoke` with an arguments object, through which the handler reads
 * the event and sets its answer. Nothing is implemented here. Both sides meet only through vtable
 * positions, IIDs and argument sizes, so a wrong slot or type still compiles and goes wrong at run
 * time.
 */
#pragma once

// The engine's COM interfaces the web view uses, declared here: MinGW-w64 has no header for them
// and the engine's SDK is not used. Each interface has the IID and the methods, in vtable order,
// of the engine's published Win32 API; a method we never call keeps its slot as `unused_N`, N
// being its slot (IUnknown holds 0-2), so the ones we call sit where the engine puts them. An
// interface is declared only up to the last slot we call, and one we only hand on has no methods.
#include <cstdint>

// clang-format off
#include <windows.h>
#include <objidl.h>
#include <unknwn.h>
// clang-format on

namespace parvel::shell::win32::webview2::abi {

// A COM interface has no destructor slot: its objects go by Release, never by delete, so the
// warning about base classes without a virtual destructor does not apply to these declarations.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

// The engine's event registration token (the same layout as WinRT's EventRegistrationToken).
struct EventToken {
    // Written by an `add_...` call and handed back by value to the matching `remove_...`, so it
    // has to be kept as long as the handler is registered. The struct must stay a plain 8-byte
    // value: a destructor or copy constructor of its own would change how it is passed to the
    // engine.
    std::int64_t value = 0;
};

// COREWEBVIEW2_COLOR.
struct Color {
    // Alpha comes first, one byte a channel, so opaque red is {255, 255, 0, 0}. This is not the
    // byte order of a Win32 COLORREF, which starts with red: copying one over byte for byte would
    // put its red into `A`.
    BYTE A;
    BYTE R;
    BYTE G;
    BYTE B;
};

// COREWEBVIEW2_MOVE_FOCUS_REASON.
enum class MoveFocusReason : std::int32_t { programmatic = 0, next = 1, previous = 2 };
// COREWEBVIEW2_WEB_RESOURCE_CONTEXT.
enum class WebResourceContext : std::int32_t { all = 0 };
// COREWEBVIEW2_KEY_EVENT_KIND.
enum class KeyEventKind : std::int32_t {
    // The system kinds are for keys pressed with Alt held, as with WM_SYSKEYDOWN: Alt+F4 arrives
    // as 2, not 0, so a shortcut with Alt is missed by a test for `key_down` alone. The enum is
    // fixed at 32 bits because the engine writes it through a pointer; a narrower type would be
    // overrun.
    key_down = 0,
    key_up = 1,
    system_key_down = 2,
    system_key_up = 3
};
// COREWEBVIEW2_DOWNLOAD_STATE.
enum class DownloadState : std::int32_t { in_progress = 0, interrupted = 1, completed = 2 };
// COREWEBVIEW2_PROCESS_FAILED_KIND (rules.hpp reads its values).
using ProcessFailedKind = std::int32_t;
// COREWEBVIEW2_WEB_ERROR_STATUS.
using WebErrorStatus = std::int32_t;

// Named ahead of their definitions because the handlers below take pointers to them. A pointer
// needs no complete type, so the handlers can come first.
struct ICoreWebView2;
struct ICoreWebView2Controller;
struct ICoreWebView2DownloadOperation;
struct ICoreWebView2Environment;

// ---- completion and event handlers (we implement these) ---------------------------------------

struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler : IUnknown {
    // The three integers are the first three groups of the IID's usual text form, and the eight
    // bytes are the last two groups in order. Being static, it adds nothing to the object, whose
    // layout stays a lone vtable pointer. An implementation's QueryInterface compares against this
    // value and IUnknown's.
    static constexpr IID iid = {
        0x4e8a3389, 0xc9d8, 0x4bd2, {0xb6, 0xb5, 0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d}};
    // The result of an asynchronous creation. Look at `error` first, and use `created` only if it
    // is a success code. The pointer is lent for the length of the call, so an implementation that
    // keeps it must AddRef it.
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT error, ICoreWebView2Environment* created) = 0;
};

struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler : IUnknown {
    static constexpr IID iid = {
        0x6c4819f3, 0xc9b7, 0x4260, {0x81, 0x27, 0xc9, 0xf5, 0xbd, 0xe7, 0xf6, 0x8c}};
    // The same contract as for the environment: check `error`, then AddRef the controller to keep
    // it past the call.
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT error, ICoreWebView2Controller* created) = 0;
};

// The arguments types are only named here and defined further down, after the interfaces they hand
// out.
struct ICoreWebView2NavigationStartingEventArgs;
struct ICoreWebView2NavigationStartingEventHandler : IUnknown {
    static constexpr IID iid = {
        0x9adbe429, 0xf36d, 0x432b, {0x9d, 0xdc, 0xf8, 0x88, 0x1f, 0xbd, 0x76, 0xe3}};
    // The engine waits for this call to return before it goes on with the navigation, so a refusal
    // through `put_Cancel` has to be made inside it. Both pointers are lent for the call.
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                             ICoreWebView2NavigationStartingEventArgs* args) = 0;
};

struct ICoreWebView2NavigationCompletedEventArgs;
struct ICoreWebView2NavigationCompletedEventHandler : IUnknown {
    static constexpr IID iid = {
        0xd33a35bf, 0x1c49, 0x4f98, {0x93, 0xab, 0x00, 0x6e, 0x05, 0x33, 0xfe, 0x1c}};
    // Comes for failed navigations as well as for successful ones, so the call alone does not mean
    // that the page loaded.
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                             ICoreWebView2NavigationCompletedEventArgs* args) = 0;
};

struct ICoreWebView2NewWindowRequestedEventArgs;
struct ICoreWebView2NewWindowRequestedEventHandler : IUnknown {
    static constexpr IID iid = {
        0xd4c185fe, 0xc81c, 0x4989, {0x97, 0xaf, 0x2d, 0x3f, 0xa7, 0xab, 0x56, 0x51}};
    // The decision is given through `args`: leaving `put_Handled` uncalled lets the engine open a
    // window of its own.
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                             ICoreWebView2NewWindowRequestedEventArgs* args) = 0;
};

struct ICoreWebView2WebResourceRequestedEventArgs;
struct ICoreWebView2WebResourceRequestedEventHandler : IUnknown {
    static constexpr IID iid = {
        0xab00b74c, 0x15f1, 0x4646, {0x80, 0xe8, 0xe7, 0x63, 0x41, 0xd2, 0x5d, 0x71}};
    // The answer may be set before returning, or later if a deferral is taken from `args` inside
    // this call. Returning with neither lets the request go on as usual.
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                             ICoreWebView2WebResourceRequestedEventArgs* args) = 0;
};

struct ICoreWebView2ProcessFailedEventArgs;
struct ICoreWebView2ProcessFailedEventHandler : IUnknown {
    static constexpr IID iid = {
        0x79e0aea4, 0x990b, 0x42d9, {0xaa, 0x1d, 0x0f, 0xcc, 0x2e, 0x5b, 0xc7, 0xf1}};
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                             ICoreWebView2ProcessFailedEventArgs* args) = 0;
};

struct ICoreWebView2AcceleratorKeyPressedEventArgs;
struct ICoreWebView2AcceleratorKeyPressedEventHandler : IUnknown {
    static constexpr IID iid = {
        0xb29c7e28, 0xfa79, 0x41a8, {0x8e, 0x44, 0x65, 0x81, 0x1c, 0x76, 0xdc, 0xb2}};
    // The sender is the controller, not the view as in the navigation events, because the event is
    // registered on the controller.
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2Controller* sender,
                                             ICoreWebView2AcceleratorKeyPressedEventArgs* args) = 0;
};

struct ICoreWebView2DownloadStartingEventArgs;
struct ICoreWebView2DownloadStartingEventHandler : IUnknown {
    static constexpr IID iid = {
        0xefedc989, 0xc396, 0x41ca, {0x83, 0xf7, 0x07, 0xf8, 0x45, 0xa5, 0x57, 0x24}};
    // Runs before the download is under way, which is the time to choose its target path.
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                             ICoreWebView2DownloadStartingEventArgs* args) = 0;
};

// A download operation's StateChanged; the second argument is always null.
struct ICoreWebView2StateChangedEventHandler : IUnknown {
    static constexpr IID iid = {
        0x81336594, 0x7ede, 0x4ba9, {0xbf, 0x71, 0xac, 0xf0, 0xa9, 0x5b, 0x58, 0xdd}};
    // With no arguments to read, an implementation asks `sender` for the new state through
    // `get_State`.
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2DownloadOperation* sender,
                                             IUnknown* args) = 0;
};

struct ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler : IUnknown {
    static constexpr IID iid = {
        0xb99369f3, 0x9b11, 0x47b5, {0xbc, 0x6f, 0x8e, 0x78, 0x95, 0xfc, 0xea, 0x17}};
    // `id` names the registered script and is lent for the call, so it must be copied if it is to
    // be kept.
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT error, LPCWSTR id) = 0;
};

struct ICoreWebView2ExecuteScriptCompletedHandler : IUnknown {
    static constexpr IID iid = {
        0x49511172, 0xcc67, 0x4bca, {0x99, 0x23, 0x13, 0x71, 0x12, 0xf4, 0xc4, 0xcc}};
    // The result is JSON text, not the bare value: a script that yields the string ok arrives as
    // "ok" with its quotes, and one that yields undefined arrives as null. The text is lent for
    // the call.
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT error, LPCWSTR result_as_json) = 0;
};

// ---- the environment and its options (the options object is ours) ----------------------------

struct ICoreWebView2EnvironmentOptions : IUnknown {
    static constexpr IID iid = {
        0x2fde08a8, 0x1e9a, 0x4766, {0x8c, 0x05, 0x95, 0xa9, 0xce, 0xb9, 0xd1, 0xc5}};
    // Every string a getter answers is the caller's, allocated with CoTaskMemAlloc.
    virtual HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) = 0;
    // Here the roles are turned round: the engine calls these methods on our object. All eight,
    // slots 3 to 10, must be overridden in their order, setters included, or the implementing
    // class stays abstract. Strings passed to a setter are the caller's, so they must be copied to
    // be kept.
    virtual HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) = 0;
};

// Only handed on: from CreateWebResourceResponse to the request's event arguments.
struct ICoreWebView2WebResourceResponse : IUnknown {
    // With no methods of its own the type still has IUnknown's three, so a response can be held
    // and released like the other objects.
    static constexpr IID iid = {
        0xaafcc94f, 0xfa27, 0x48fd, {0x97, 0xdf, 0x83, 0x0e, 0xf7, 0x5a, 0xae, 0xc9}};
};

struct ICoreWebView2Environment : IUnknown {
    static constexpr IID iid = {
        0xb96d755e, 0x0319, 0x4e92, {0xa2, 0x96, 0x23, 0x43, 0x6f, 0x46, 0xa1, 0xfc}};
    // Returns before the controller exists; the controller arrives through `handler`. A failed
    // HRESULT here means that the request itself was not accepted, which is a separate check from
    // the `error` given to `Invoke`.
    virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) = 0;
    // `headers`: the raw header block, one header a line.
    virtual HRESULT STDMETHODCALLTYPE
    CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                              ICoreWebView2WebResourceResponse** response) = 0;
};

// ---- the controller --------------------------------------------------------------------------

struct ICoreWebView2Controller : IUnknown {
    // Slots 3 to 25 are declared without a gap, since ICoreWebView2Controller2 continues at 26.
    // Adding, dropping or reordering a line here would shift the methods after it, in the derived
    // interface too.
    static constexpr IID iid = {
        0x4d00c0d1, 0x9434, 0x4eb6, {0x80, 0x78, 0x86, 0x97, 0xa5, 0x60, 0x33, 0x4f}};
    virtual HRESULT STDMETHODCALLTYPE unused_3() = 0; // get_IsVisible
    virtual HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_5() = 0; // get_Bounds
    // Takes edges, not a size, in the parent window's client coordinates: a view of 300 by 200 at
    // (10, 20) is {10, 20, 310, 220}. The view does not follow its parent by itself, so this must
    // be called again when the parent is resized.
    virtual HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_7() = 0; // get_ZoomFactor
    // A factor, not a percentage: 1.0 is the normal size and 1.25 is 125%.
    virtual HRESULT STDMETHODCALLTYPE put_ZoomFactor(double factor) = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_9() = 0;  // add_ZoomFactorChanged
    virtual HRESULT STDMETHODCALLTYPE unused_10() = 0; // remove_ZoomFactorChanged
    virtual HRESULT STDMETHODCALLTYPE unused_11() = 0; // SetBoundsAndZoomFactor
    // `next` and `previous` say from which side focus enters the page, as with Tab and Shift+Tab;
    // `programmatic` has no direction.
    virtual HRESULT STDMETHODCALLTYPE MoveFocus(MoveFocusReason reason) = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_13() = 0; // add_MoveFocusRequested
    virtual HRESULT STDMETHODCALLTYPE unused_14() = 0; // remove_MoveFocusRequested
    virtual HRESULT STDMETHODCALLTYPE unused_15() = 0; // add_GotFocus
    virtual HRESULT STDMETHODCALLTYPE unused_16() = 0; // remove_GotFocus
    virtual HRESULT STDMETHODCALLTYPE unused_17() = 0; // add_LostFocus
    virtual HRESULT STDMETHODCALLTYPE unused_18() = 0; // remove_LostFocus
    virtual HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(
        ICoreWebView2AcceleratorKeyPressedEventHandler* handler, EventToken* token) = 0;
    // Takes the token that `add_AcceleratorKeyPressed` wrote. Tokens belong to the object and
    // event that gave them, so one from another event will not do here.
    virtual HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_21() = 0; // get_ParentWindow
    virtual HRESULT STDMETHODCALLTYPE unused_22() = 0; // put_ParentWindow
    virtual HRESULT STDMETHODCALLTYPE unused_23() = 0; // NotifyParentWindowPositionChanged
    // Shuts the view down at once, whatever references are still held. Do any work that needs a
    // live view, such as removing handlers, before this call.
    virtual HRESULT STDMETHODCALLTYPE Close() = 0;
    // The way from the controller to the view. The pointer comes with a reference that the caller
    // must release.
    virtual HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** view) = 0;
};

// Must be reached by QueryInterface with this `iid`, never by a static_cast from the base. An
// engine without this interface has no slots 26 and 27, and a cast would compile and then call
// past the end of its vtable.
struct ICoreWebView2Controller2 : ICoreWebView2Controller {
    // Each derived interface needs an `iid` of its own. Without this one, the name would quietly
    // resolve to the base's, and a query would hand back a base interface under the derived type.
    static constexpr IID iid = {
        0xc979903e, 0xd4ca, 0x4228, {0x92, 0xeb, 0x47, 0xee, 0x3f, 0xa9, 0x6e, 0xab}};
    virtual HRESULT STDMETHODCALLTYPE unused_26() = 0; // get_DefaultBackgroundColor
    // The struct goes by value as four bytes, so the parameter must stay a `Color` and not become
    // a pointer.
    virtual HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(Color color) = 0;
};

// ---- the view --------------------------------------------------------------------------------

struct ICoreWebView2Settings : IUnknown {
    static constexpr IID iid = {
        0xe562e4f0, 0xd7fa, 0x43ac, {0x8d, 0x71, 0xc0, 0x51, 0x50, 0x49, 0x9f, 0x00}};
    virtual HRESULT STDMETHODCALLTYPE unused_3() = 0;  // get_IsScriptEnabled
    virtual HRESULT STDMETHODCALLTYPE unused_4() = 0;  // put_IsScriptEnabled
    virtual HRESULT STDMETHODCALLTYPE unused_5() = 0;  // get_IsWebMessageEnabled
    virtual HRESULT STDMETHODCALLTYPE unused_6() = 0;  // put_IsWebMessageEnabled
    virtual HRESULT STDMETHODCALLTYPE unused_7() = 0;  // get_AreDefaultScriptDialogsEnabled
    virtual HRESULT STDMETHODCALLTYPE unused_8() = 0;  // put_AreDefaultScriptDialogsEnabled
    virtual HRESULT STDMETHODCALLTYPE unused_9() = 0;  // get_IsStatusBarEnabled
    virtual HRESULT STDMETHODCALLTYPE unused_10() = 0; // put_IsStatusBarEnabled
    // Writes a 4-byte BOOL, in which any nonzero value means true: compare it with zero, not with
    // TRUE.
    virtual HRESULT STDMETHODCALLTYPE get_AreDevToolsEnabled(BOOL* enabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL enabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_13() = 0; // get_AreDefaultContextMenusEnabled
    virtual HRESULT STDMETHODCALLTYPE unused_14() = 0; // put_AreDefaultContextMenusEnabled
    virtual HRESULT STDMETHODCALLTYPE unused_15() = 0; // get_AreHostObjectsAllowed
    virtual HRESULT STDMETHODCALLTYPE unused_16() = 0; // put_AreHostObjectsAllowed
    virtual HRESULT STDMETHODCALLTYPE unused_17() = 0; // get_IsZoomControlEnabled
    // Governs zooming by the user, such as Ctrl with the mouse wheel; the controller's
    // `put_ZoomFactor` works either way.
    virtual HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL enabled) = 0;
};

// Runs to slot 60, past `AddWebResourceRequestedFilter` at 57, the last slot called here, because
// ICoreWebView2_2 begins at 61. The three placeholders at the end are therefore as necessary as
// those in the middle.
struct ICoreWebView2 : IUnknown {
    static constexpr IID iid = {
        0x76eceacb, 0x0462, 0x4d94, {0xac, 0x83, 0x42, 0x3a, 0x67, 0x93, 0x77, 0x5e}};
    virtual HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) = 0;
    // The string is allocated for the caller, who frees it with CoTaskMemFree. The same holds for
    // the other LPWSTR results the engine returns.
    virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) = 0;
    // Only starts the navigation. Its outcome is told later through the NavigationCompleted
    // handler, so a success code here does not mean that the page was loaded.
    virtual HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_6() = 0; // NavigateToString
    virtual HRESULT STDMETHODCALLTYPE add_NavigationStarting(
        ICoreWebView2NavigationStartingEventHandler* handler, EventToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_9() = 0;  // add_ContentLoading
    virtual HRESULT STDMETHODCALLTYPE unused_10() = 0; // remove_ContentLoading
    virtual HRESULT STDMETHODCALLTYPE unused_11() = 0; // add_SourceChanged
    virtual HRESULT STDMETHODCALLTYPE unused_12() = 0; // remove_SourceChanged
    virtual HRESULT STDMETHODCALLTYPE unused_13() = 0; // add_HistoryChanged
    virtual HRESULT STDMETHODCALLTYPE unused_14() = 0; // remove_HistoryChanged
    virtual HRESULT STDMETHODCALLTYPE add_NavigationCompleted(
        ICoreWebView2NavigationCompletedEventHandler* handler, EventToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_17() = 0; // add_FrameNavigationStarting
    virtual HRESULT STDMETHODCALLTYPE unused_18() = 0; // remove_FrameNavigationStarting
    virtual HRESULT STDMETHODCALLTYPE unused_19() = 0; // add_FrameNavigationCompleted
    virtual HRESULT STDMETHODCALLTYPE unused_20() = 0; // remove_FrameNavigationCompleted
    virtual HRESULT STDMETHODCALLTYPE unused_21() = 0; // add_ScriptDialogOpening
    virtual HRESULT STDMETHODCALLTYPE unused_22() = 0; // remove_ScriptDialogOpening
    virtual HRESULT STDMETHODCALLTYPE unused_23() = 0; // add_PermissionRequested
    virtual HRESULT STDMETHODCALLTYPE unused_24() = 0; // remove_PermissionRequested
    virtual HRESULT STDMETHODCALLTYPE
    add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler, EventToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventToken token) = 0;
    // Affects documents created afterwards, not the one already shown. Registration is
    // asynchronous, so a page that must have the script should be navigated to after `handler` has
    // been called.
    virtual HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR script,
        ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_28() = 0; // RemoveScriptToExecuteOnDocumentCreated
    // Runs in the current document, once, unlike a script added for document creation, which runs
    // again in each new document.
    virtual HRESULT STDMETHODCALLTYPE
    ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler) = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_30() = 0; // CapturePreview
    virtual HRESULT STDMETHODCALLTYPE Reload() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_32() = 0; // PostWebMessageAsJson
    virtual HRESULT STDMETHODCALLTYPE unused_33() = 0; // PostWebMessageAsString
    virtual HRESULT STDMETHODCALLTYPE unused_34() = 0; // add_WebMessageReceived
    virtual HRESULT STDMETHODCALLTYPE unused_35() = 0; // remove_WebMessageReceived
    virtual HRESULT STDMETHODCALLTYPE unused_36() = 0; // CallDevToolsProtocolMethod
    virtual HRESULT STDMETHODCALLTYPE unused_37() = 0; // get_BrowserProcessId
    virtual HRESULT STDMETHODCALLTYPE unused_38() = 0; // get_CanGoBack
    virtual HRESULT STDMETHODCALLTYPE unused_39() = 0; // get_CanGoForward
    virtual HRESULT STDMETHODCALLTYPE unused_40() = 0; // GoBack
    virtual HRESULT STDMETHODCALLTYPE unused_41() = 0; // GoForward
    virtual HRESULT STDMETHODCALLTYPE unused_42() = 0; // GetDevToolsProtocolEventReceiver
    virtual HRESULT STDMETHODCALLTYPE unused_43() = 0; // Stop
    virtual HRESULT STDMETHODCALLTYPE add_NewWindowRequested(
        ICoreWebView2NewWindowRequestedEventHandler* handler, EventToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_46() = 0; // add_DocumentTitleChanged
    virtual HRESULT STDMETHODCALLTYPE unused_47() = 0; // remove_DocumentTitleChanged
    virtual HRESULT STDMETHODCALLTYPE unused_48() = 0; // get_DocumentTitle
    virtual HRESULT STDMETHODCALLTYPE unused_49() = 0; // AddHostObjectToScript
    virtual HRESULT STDMETHODCALLTYPE unused_50() = 0; // RemoveHostObjectFromScript
    virtual HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_52() = 0; // add_ContainsFullScreenElementChanged
    virtual HRESULT STDMETHODCALLTYPE unused_53() = 0; // remove_ContainsFullScreenElementChanged
    virtual HRESULT STDMETHODCALLTYPE unused_54() = 0; // get_ContainsFullScreenElement
    // Adding the handler is not enough: the event is raised only for requests that match a filter
    // set with `AddWebResourceRequestedFilter`.
    virtual HRESULT STDMETHODCALLTYPE add_WebResourceRequested(
        ICoreWebView2WebResourceRequestedEventHandler* handler, EventToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventToken token) = 0;
    // `uri` is a pattern in which * stands for any run of characters, and `all` leaves the kind of
    // resource open.
    virtual HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri,
                                                                    WebResourceContext context) = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_58() = 0; // RemoveWebResourceRequestedFilter
    virtual HRESULT STDMETHODCALLTYPE unused_59() = 0; // add_WindowCloseRequested
    virtual HRESULT STDMETHODCALLTYPE unused_60() = 0; // remove_WindowCloseRequested
};

// Nothing in this step is called. It is here for its seven slots, 61 to 67, which put
// ICoreWebView2_3 at 68.
struct ICoreWebView2_2 : ICoreWebView2 {
    static constexpr IID iid = {
        0x9e8f0cf8, 0xe670, 0x4b5e, {0xb2, 0xbc, 0x73, 0xe0, 0x61, 0xe3, 0x18, 0x4c}};
    virtual HRESULT STDMETHODCALLTYPE unused_61() = 0; // add_WebResourceResponseReceived
    virtual HRESULT STDMETHODCALLTYPE unused_62() = 0; // remove_WebResourceResponseReceived
    virtual HRESULT STDMETHODCALLTYPE unused_63() = 0; // NavigateWithWebResourceRequest
    virtual HRESULT STDMETHODCALLTYPE unused_64() = 0; // add_DOMContentLoaded
    virtual HRESULT STDMETHODCALLTYPE unused_65() = 0; // remove_DOMContentLoaded
    virtual HRESULT STDMETHODCALLTYPE unused_66() = 0; // get_CookieManager
    virtual HRESULT STDMETHODCALLTYPE unused_67() = 0; // get_Environment
};

// Another step kept for its slots: five of them, 68 to 72, so that ICoreWebView2_4 starts at 73.
struct ICoreWebView2_3 : ICoreWebView2_2 {
    static constexpr IID iid = {
        0xa0d6df20, 0x3b92, 0x416d, {0xaa, 0x0c, 0x43, 0x7a, 0x9c, 0x72, 0x78, 0x57}};
    virtual HRESULT STDMETHODCALLTYPE unused_68() = 0; // TrySuspend
    virtual HRESULT STDMETHODCALLTYPE unused_69() = 0; // Resume
    virtual HRESULT STDMETHODCALLTYPE unused_70() = 0; // get_IsSuspended
    virtual HRESULT STDMETHODCALLTYPE unused_71() = 0; // SetVirtualHostNameToFolderMapping
    virtual HRESULT STDMETHODCALLTYPE unused_72() = 0; // ClearVirtualHostNameToFolderMapping
};

// Ask the view for this by QueryInterface and allow for failure, as an engine may offer only the
// earlier interfaces.
struct ICoreWebView2_4 : ICoreWebView2_3 {
    static constexpr IID iid = {
        0x20d02d59, 0x6df2, 0x42dc, {0xbd, 0x06, 0xf9, 0x8a, 0x69, 0x4b, 0x13, 0x02}};
    virtual HRESULT STDMETHODCALLTYPE unused_73() = 0; // add_FrameCreated
    virtual HRESULT STDMETHODCALLTYPE unused_74() = 0; // remove_FrameCreated
    // Slot 75: 61, plus seven in ICoreWebView2_2, five in ICoreWebView2_3 and the two placeholders
    // above. With one placeholder lost along the chain, this call would land on slot 74,
    // `remove_FrameCreated`.
    virtual HRESULT STDMETHODCALLTYPE
    add_DownloadStarting(ICoreWebView2DownloadStartingEventHandler* handler, EventToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_DownloadStarting(EventToken token) = 0;
};

// ---- event arguments and what they carry -----------------------------------------------------

struct ICoreWebView2Deferral : IUnknown {
    static constexpr IID iid = {
        0xc10e7f7b, 0xb585, 0x46f0, {0xa6, 0x23, 0x8b, 0xef, 0xbf, 0x3e, 0x4e, 0xe0}};
    // Ends the wait begun by `GetDeferral`. The response must be set before this call, and every
    // path that took a deferral, error paths included, has to reach it or the request stays
    // pending.
    virtual HRESULT STDMETHODCALLTYPE Complete() = 0;
};

struct ICoreWebView2HttpHeadersCollectionIterator : IUnknown {
    static constexpr IID iid = {
        0x0702fc30, 0xf43b, 0x47bb, {0xab, 0x52, 0xa4, 0x2c, 0xb5, 0x52, 0xad, 0x9f}};
    // Both strings are the caller's to free. Valid only while `get_HasCurrentHeader` gives true.
    virtual HRESULT STDMETHODCALLTYPE GetCurrentHeader(LPWSTR* name, LPWSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_HasCurrentHeader(BOOL* has) = 0;
    // The iterator starts on the first header, so read first and then move. With two headers the
    // first call gives TRUE and the second FALSE, which ends the loop; an empty collection is
    // caught beforehand by `get_HasCurrentHeader`.
    virtual HRESULT STDMETHODCALLTYPE MoveNext(BOOL* has_next) = 0;
};

struct ICoreWebView2HttpRequestHeaders : IUnknown {
    static constexpr IID iid = {
        0xe86cac0e, 0x5523, 0x465c, {0xb5, 0x36, 0x8f, 0xb9, 0xfc, 0x8c, 0x8c, 0x60}};
    virtual HRESULT STDMETHODCALLTYPE unused_3() = 0; // GetHeader
    virtual HRESULT STDMETHODCALLTYPE unused_4() = 0; // GetHeaders
    virtual HRESULT STDMETHODCALLTYPE unused_5() = 0; // Contains
    virtual HRESULT STDMETHODCALLTYPE unused_6() = 0; // SetHeader
    virtual HRESULT STDMETHODCALLTYPE unused_7() = 0; // RemoveHeader
    virtual HRESULT STDMETHODCALLTYPE
    GetIterator(ICoreWebView2HttpHeadersCollectionIterator** iterator) = 0;
};

struct ICoreWebView2WebResourceRequest : IUnknown {
    static constexpr IID iid = {
        0x97055cd4, 0x512c, 0x4264, {0x8b, 0x5f, 0xe3, 0xf4, 0x46, 0xce, 0xa6, 0xa5}};
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_4() = 0; // put_Uri
    virtual HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_6() = 0; // put_Method
    // Null for a request without a body.
    virtual HRESULT STDMETHODCALLTYPE get_Content(IStream** content) = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_8() = 0; // put_Content
    virtual HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders** headers) = 0;
};

struct ICoreWebView2WebResourceRequestedEventArgs : IUnknown {
    static constexpr IID iid = {
        0x453e667f, 0x12c7, 0x49d4, {0xbe, 0x6d, 0xdd, 0xbe, 0x79, 0x56, 0xf5, 0x7a}};
    virtual HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_4() = 0; // get_Response
    // Takes a response made by the environment's `CreateWebResourceResponse`. The caller still
    // releases its own reference afterwards.
    virtual HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) = 0;
    // Must be called before `Invoke` returns if the answer is to come later. Keep a reference to
    // the arguments as well, since `put_Response` is then called on them after the event.
    virtual HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) = 0;
};

struct ICoreWebView2NavigationStartingEventArgs : IUnknown {
    static constexpr IID iid = {
        0x5b495469, 0xe119, 0x438a, {0x9b, 0x18, 0x76, 0x04, 0xf2, 0x5f, 0x2e, 0x49}};
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_4() = 0; // get_IsUserInitiated
    // True when the event is raised again for a server redirect, so one navigation can pass
    // through the starting handler more than once, with a different address each time.
    virtual HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* redirected) = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_6() = 0; // get_RequestHeaders
    virtual HRESULT STDMETHODCALLTYPE unused_7() = 0; // get_Cancel
    virtual HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) = 0;
    // The same id comes back in the completed event, which lets a handler pair the two and ignore
    // the end of a navigation that a newer one has replaced.
    virtual HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) = 0;
};

struct ICoreWebView2NavigationCompletedEventArgs : IUnknown {
    static constexpr IID iid = {
        0x30d68b7d, 0x20d9, 0x4752, {0xa9, 0xca, 0xec, 0x84, 0x48, 0xfb, 0xb5, 0xc1}};
    // These two slots must stay although they are not called: they put `get_NavigationId` at 5,
    // whereas in the starting arguments it is at 9.
    virtual HRESULT STDMETHODCALLTYPE unused_3() = 0; // get_IsSuccess
    virtual HRESULT STDMETHODCALLTYPE unused_4() = 0; // get_WebErrorStatus
    virtual HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) = 0;
};

struct ICoreWebView2NewWindowRequestedEventArgs : IUnknown {
    static constexpr IID iid = {
        0x34acb11c, 0xfc37, 0x4418, {0x91, 0x32, 0xf9, 0xc2, 0x1d, 0x1e, 0xaf, 0xb9}};
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_4() = 0; // put_NewWindow
    virtual HRESULT STDMETHODCALLTYPE unused_5() = 0; // get_NewWindow
    // Handled with no new window set: the page gets no window.
    virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;
};

struct ICoreWebView2ProcessFailedEventArgs : IUnknown {
    static constexpr IID iid = {
        0x8155a9a4, 0x1474, 0x4a86, {0x8c, 0xae, 0x15, 0x1b, 0x0f, 0xa6, 0xb8, 0xca}};
    virtual HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(ProcessFailedKind* kind) = 0;
};

struct ICoreWebView2AcceleratorKeyPressedEventArgs : IUnknown {
    static constexpr IID iid = {
        0x9f760f8a, 0xfb79, 0x42be, {0x99, 0x90, 0x7b, 0x56, 0x90, 0x0f, 0xa9, 0xc7}};
    // Check this before acting: a press and its release both raise the event, so a handler that
    // looks at the key alone would act twice.
    virtual HRESULT STDMETHODCALLTYPE get_KeyEventKind(KeyEventKind* kind) = 0;
    // A Win32 virtual-key code, which names the key and not the character: R is 0x52 with or
    // without Shift. The arguments do not include Ctrl, Shift or Alt, so their state has to be
    // read separately.
    virtual HRESULT STDMETHODCALLTYPE get_VirtualKey(UINT* key) = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_5() = 0; // get_KeyEventLParam
    virtual HRESULT STDMETHODCALLTYPE unused_6() = 0; // get_PhysicalKeyStatus
    virtual HRESULT STDMETHODCALLTYPE unused_7() = 0; // get_Handled
    // TRUE keeps the key from the page and from the engine's own shortcuts. It must be set before
    // `Invoke` returns.
    virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;
};

struct ICoreWebView2DownloadOperation : IUnknown {
    static constexpr IID iid = {
        0x3d6b6cf2, 0xafe1, 0x44c7, {0xa9, 0x95, 0xc6, 0x51, 0x17, 0x71, 0x43, 0x36}};
    virtual HRESULT STDMETHODCALLTYPE unused_3() = 0; // add_BytesReceivedChanged
    virtual HRESULT STDMETHODCALLTYPE unused_4() = 0; // remove_BytesReceivedChanged
    virtual HRESULT STDMETHODCALLTYPE unused_5() = 0; // add_EstimatedEndTimeChanged
    virtual HRESULT STDMETHODCALLTYPE unused_6() = 0; // remove_EstimatedEndTimeChanged
    // Registered on the single download, not on the view, so each download needs its own handler
    // and token, and the operation must be kept referenced to remove the handler later.
    virtual HRESULT STDMETHODCALLTYPE
    add_StateChanged(ICoreWebView2StateChangedEventHandler* handler, EventToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_StateChanged(EventToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_10() = 0; // get_ContentDisposition
    virtual HRESULT STDMETHODCALLTYPE unused_11() = 0; // get_MimeType
    virtual HRESULT STDMETHODCALLTYPE unused_12() = 0; // get_TotalBytesToReceive
    virtual HRESULT STDMETHODCALLTYPE unused_13() = 0; // get_BytesReceived
    virtual HRESULT STDMETHODCALLTYPE unused_14() = 0; // get_EstimatedEndTime
    virtual HRESULT STDMETHODCALLTYPE unused_15() = 0; // get_ResultFilePath
    // A state change is not yet an end: `completed` and `interrupted` have to be told apart before
    // the file is treated as whole.
    virtual HRESULT STDMETHODCALLTYPE get_State(DownloadState* state) = 0;
};

struct ICoreWebView2DownloadStartingEventArgs : IUnknown {
    static constexpr IID iid = {
        0xe99bbe21, 0x43e9, 0x4544, {0xa7, 0x32, 0x28, 0x27, 0x64, 0xea, 0xfa, 0x60}};
    // Gives the caller a reference to the operation, which outlives these arguments and is what
    // later progress is followed through.
    virtual HRESULT STDMETHODCALLTYPE
    get_DownloadOperation(ICoreWebView2DownloadOperation** operation) = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_4() = 0; // get_Cancel
    virtual HRESULT STDMETHODCALLTYPE unused_5() = 0; // put_Cancel
    virtual HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* path) = 0;
    // Takes the full path with the file name, not just a folder, and has to be set before `Invoke`
    // returns unless the event is deferred. `get_ResultFilePath` gives the engine's own proposal,
    // from which the file name can be taken.
    virtual HRESULT STDMETHODCALLTYPE put_ResultFilePath(LPCWSTR path) = 0;
};

#pragma GCC diagnostic pop

} // namespace parvel::shell::win32::webview2::abi
