#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace parvel::notify {

// The program that opens a Linux desktop's notification settings, chosen from
// XDG_CURRENT_DESKTOP (a colon-separated list, most specific first; the first desktop we know
// decides, compared without regard to case). A desktop we do not know, or none, gets GNOME's
// settings, the most widely installed of them.
[[nodiscard]] std::vector<std::string> notification_settings_command(std::string_view desktops);

} // namespace parvel::notify
