// Toasts through the WinRT notification API, with C++/WinRT (the Windows SDK's cppwinrt
// headers). Windows keeps shown toasts in its notification history and finds them again by tag
// and group, so nothing is remembered here; a click makes Windows open the launch URI, which
// reaches the program as a deep link.
#include <cstdio>
#include <string>
#include <windows.h>
#include <winrt/Windows.Data.Xml.Dom.h>
#include <winrt/Windows.Foundation.h>
#include <winrt/Windows.UI.Notifications.h>

#include "core/utf8.hpp"
#include "links/opener.hpp"
#include "notify/note.hpp"
#include "notify/notifier.hpp"

namespace parvel::notify {
namespace {

namespace dom = winrt::Windows::Data::Xml::Dom;
namespace toasts = winrt::Windows::UI::Notifications;

winrt::hstring wide(std::string_view utf8) {
    return winrt::hstring(utf8::to_wide(utf8));
}

// The system's message for an error, then its code: "message (0x80070005)"; the code alone
// when the system has no message for it.
std::string error_text(const winrt::hresult_error& e) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(e.code().value));
    std::string message = winrt::to_string(e.message());
    while (!message.empty() && (message.back() == '\r' || message.back() == '\n' ||
                                message.back() == ' ' || message.back() == '.')) {
        message.pop_back();
    }
    if (message.empty()) {
        return std::string("(") + code + ")";
    }
    return message + " (" + code + ")";
}

// WinRT activation needs COM on the calling thread. A worker thread of the run time may not
// have it yet: join the process's multithreaded apartment then and try once more.
template <class F> auto with_com(F&& step) {
    try {
        return step();
    } catch (const winrt::hresult_error& e) {
        if (e.code() != CO_E_NOTINITIALIZED) {
            throw;
        }
    }
    winrt::init_apartment(winrt::apartment_type::multi_threaded);
    return step();
}

class ToastNotifier final : public Notifier {
public:
    explicit ToastNotifier(NotifierOptions options) : app_id_(wide(options.app_id)) {}

    std::expected<void, std::string> show(const Shown& shown) override {
        try {
            with_com([&] {
                dom::XmlDocument document;
                document.LoadXml(wide(shown.document));
                toasts::ToastNotification toast(document);
                toast.Tag(wide(shown.tag));
                toast.Group(wide(toast_group));
                toasts::ToastNotificationManager::CreateToastNotifier(app_id_).Show(toast);
            });
            return {};
        } catch (const winrt::hresult_error& e) {
            return std::unexpected(error_text(e));
        }
    }

    std::expected<void, std::string> dismiss(std::string_view tag) override {
        try {
            with_com([&] {
                toasts::ToastNotificationManager::History().RemoveGroupedTag(
                    wide(tag), wide(toast_group), app_id_);
            });
            return {};
        } catch (const winrt::hresult_error& e) {
            return std::unexpected(error_text(e));
        }
    }

    // Only a notifier that answers, with a setting other than Enabled, means "denied".
    Permission permission() override {
        try {
            auto setting = with_com([&] {
                return toasts::ToastNotificationManager::CreateToastNotifier(app_id_).Setting();
            });
            return setting == toasts::NotificationSetting::Enabled ? Permission::granted
                                                                   : Permission::denied;
        } catch (const winrt::hresult_error&) {
            return Permission::granted;
        }
    }

    std::expected<void, std::string> open_settings() override {
        return links::system_opener()->open("ms-settings:notifications");
    }

private:
    winrt::hstring app_id_;
};

} // namespace

std::shared_ptr<Notifier> system_notifier(NotifierOptions options) {
    return std::make_shared<ToastNotifier>(std::move(options));
}

} // namespace parvel::notify
