#pragma once

#include <memory>

#include <boost/asio/any_io_executor.hpp>

#include "bridge/command_table.hpp"
#include "notify/notifier.hpp"
#include "settings/settings.hpp"

namespace parvel::notify {

// What the notification commands reach.
struct Deps {
    std::shared_ptr<Notifier> notifier;
    // Do-not-disturb holds every notification back.
    std::shared_ptr<Settings> settings;
    // The notifier talks to the system and may block: its calls run here.
    boost::asio::any_io_executor blocking;
};

// notify_show, notify_dismiss, notify_permission, notify_request and notify_settings.
void register_commands(bridge::CommandTable& table, const Deps& deps);

} // namespace parvel::notify
