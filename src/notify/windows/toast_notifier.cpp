// Toasts through the WinRT notification API, called on its raw ABI (toast_abi.hpp). Windows keeps
// shown toasts in its notification history and finds them again by tag and group, so nothing is
// remembered here; a click makes Windows open the launch URI, which reaches the program as a deep
// link.
#include <cstdint>
#include <string>

// clang-format off
#include <windows.h>
#include <roapi.h>
// clang-format on

#include "core/utf8.hpp"
#include "core/windows/system_message.hpp"
#include "links/opener.hpp"
#include "notify/note.hpp"
#include "notify/notifier.hpp"
#include "notify/windows/com_handles.hpp"
#include "notify/windows/toast_abi.hpp"

namespace parvel::notify {
namespace {

// WinRT activation needs the calling thread in an apartment, and a worker thread of the run time
// may be in none yet: it then joins the process's multithreaded apartment and the call is tried
// once more. The thread stays in it; nothing the pool runs wants another apartment.
template <class Call> HRESULT in_apartment(Call&& call) {
    const HRESULT first = call();
    if (first != CO_E_NOTINITIALIZED) {
        return first;
    }
    if (const HRESULT joined = ::RoInitialize(RO_INIT_MULTITHREADED); FAILED(joined)) {
        return joined;
    }
    return call();
}

// The activation factory of a runtime class, through its interface T.
template <class T> std::expected<ComPtr<T>, HRESULT> factory_of(const wchar_t* class_name) {
    auto name = HString::of(class_name);
    if (!name) {
        return std::unexpected(name.error());
    }
    ComPtr<T> factory;
    const HRESULT hr = in_apartment(
        [&] { return ::RoGetActivationFactory(name->get(), T::iid, factory.put_void()); });
    if (FAILED(hr)) {
        return std::unexpected(hr);
    }
    return factory;
}

// A new instance of a runtime class made by its default constructor.
std::expected<ComPtr<IInspectable>, HRESULT> activate(const wchar_t* class_name) {
    auto name = HString::of(class_name);
    if (!name) {
        return std::unexpected(name.error());
    }
    ComPtr<IInspectable> instance;
    const HRESULT hr =
        in_apartment([&] { return ::RoActivateInstance(name->get(), instance.put()); });
    if (FAILED(hr)) {
        return std::unexpected(hr);
    }
    return instance;
}

// The toast notifier of the application id.
std::expected<ComPtr<abi::IToastNotifier>, HRESULT> notifier_for(HSTRING app_id) {
    auto manager = factory_of<abi::IToastNotificationManagerStatics>(abi::toast_manager_class);
    if (!manager) {
        return std::unexpected(manager.error());
    }
    ComPtr<abi::IToastNotifier> notifier;
    if (const HRESULT hr = (*manager)->CreateToastNotifierWithId(app_id, notifier.put());
        FAILED(hr)) {
        return std::unexpected(hr);
    }
    return notifier;
}

// The document loaded into a new XmlDocument; a text that is not well-formed XML fails here.
std::expected<ComPtr<IInspectable>, HRESULT> load_document(const std::string& text) {
    auto instance = activate(abi::xml_document_class);
    if (!instance) {
        return std::unexpected(instance.error());
    }
    auto io = instance->as<abi::IXmlDocumentIO>();
    if (!io) {
        return std::unexpected(io.error());
    }
    auto xml = HString::of_utf8(text);
    if (!xml) {
        return std::unexpected(xml.error());
    }
    if (const HRESULT hr = (*io)->LoadXml(xml->get()); FAILED(hr)) {
        return std::unexpected(hr);
    }
    return instance->as<IInspectable>(abi::iid_xml_document);
}

HRESULT show_toast(const Shown& shown, HSTRING app_id) {
    auto document = load_document(shown.document);
    if (!document) {
        return document.error();
    }
    auto toasts = factory_of<abi::IToastNotificationFactory>(abi::toast_notification_class);
    if (!toasts) {
        return toasts.error();
    }
    ComPtr<abi::IToastNotification> toast;
    if (const HRESULT hr = (*toasts)->CreateToastNotification(document->get(), toast.put());
        FAILED(hr)) {
        return hr;
    }
    auto tagged = toast.as<abi::IToastNotification2>();
    if (!tagged) {
        return tagged.error();
    }
    auto tag = HString::of_utf8(shown.tag);
    if (!tag) {
        return tag.error();
    }
    auto group = HString::of_utf8(toast_group);
    if (!group) {
        return group.error();
    }
    if (const HRESULT hr = (*tagged)->put_Tag(tag->get()); FAILED(hr)) {
        return hr;
    }
    if (const HRESULT hr = (*tagged)->put_Group(group->get()); FAILED(hr)) {
        return hr;
    }
    auto notifier = notifier_for(app_id);
    if (!notifier) {
        return notifier.error();
    }
    return (*notifier)->Show(toast.get());
}

HRESULT remove_toast(std::string_view tag_text, HSTRING app_id) {
    auto manager = factory_of<abi::IToastNotificationManagerStatics2>(abi::toast_manager_class);
    if (!manager) {
        return manager.error();
    }
    ComPtr<abi::IToastNotificationHistory> history;
    if (const HRESULT hr = (*manager)->get_History(history.put()); FAILED(hr)) {
        return hr;
    }
    auto tag = HString::of_utf8(tag_text);
    if (!tag) {
        return tag.error();
    }
    auto group = HString::of_utf8(toast_group);
    if (!group) {
        return group.error();
    }
    return history->RemoveGroupedTagWithId(tag->get(), group->get(), app_id);
}

class ToastNotifier final : public Notifier {
public:
    explicit ToastNotifier(const NotifierOptions& options)
        : app_id_(utf8::to_wide(options.app_id)) {}

    std::expected<void, std::string> show(const Shown& shown) override {
        return outcome([&](HSTRING app_id) { return show_toast(shown, app_id); });
    }

    std::expected<void, std::string> dismiss(std::string_view tag) override {
        return outcome([&](HSTRING app_id) { return remove_toast(tag, app_id); });
    }

    // Only a notifier that answers, with a setting other than Enabled, means "denied".
    Permission permission() override {
        auto app_id = HString::of(app_id_);
        if (!app_id) {
            return Permission::granted;
        }
        auto notifier = notifier_for(app_id->get());
        if (!notifier) {
            return Permission::granted;
        }
        abi::NotificationSetting setting = abi::NotificationSetting::enabled;
        if (FAILED((*notifier)->get_Setting(&setting))) {
            return Permission::granted;
        }
        return setting == abi::NotificationSetting::enabled ? Permission::granted
                                                            : Permission::denied;
    }

    std::expected<void, std::string> open_settings() override {
        return links::system_opener()->open("ms-settings:notifications");
    }

private:
    // Runs the calls of one command with the application id; a failed call is the error's text.
    template <class Calls> std::expected<void, std::string> outcome(Calls&& calls) const {
        auto app_id = HString::of(app_id_);
        const HRESULT hr = app_id ? calls(app_id->get()) : app_id.error();
        if (FAILED(hr)) {
            return std::unexpected(hresult_message(hr));
        }
        return {};
    }

    // Read by every call, written by none: safe on any number of threads.
    const std::wstring app_id_;
};

} // namespace

std::shared_ptr<Notifier> system_notifier(NotifierOptions options) {
    return std::make_shared<ToastNotifier>(options);
}

} // namespace parvel::notify
