#pragma once

#include <string_view>

namespace parvel::save {

// Windows: the ":Zone.Identifier" stream of a saved file, zone 3 (Internet), 26 bytes.
inline constexpr std::wstring_view zone_stream = L":Zone.Identifier";
inline constexpr std::string_view zone_identifier = "[ZoneTransfer]\r\nZoneId=3\r\n";

// Linux: the freedesktop extended attribute that names where a file was downloaded from.
inline constexpr const char* origin_attribute = "user.xdg.origin.url";

} // namespace parvel::save
