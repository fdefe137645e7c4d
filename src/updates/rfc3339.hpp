#pragma once

#include <string_view>

namespace parvel::updates {

// True when `text` is an RFC 3339 date-time and nothing else: "2026-12-14T22:30:48Z",
// "2026-12-14t22:30:48.25+05:30". Fields are range-checked (the day against its month and leap
// years, offsets up to 23:59); a leap second (:60) is accepted only at 23:59 UTC.
[[nodiscard]] bool is_rfc3339_date_time(std::string_view text);

} // namespace parvel::updates
