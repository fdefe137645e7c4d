#pragma once

// How long this process has existed, for the start-up timing line a benchmark harness reads.

#include <cstdint>
#include <optional>
#include <string_view>

namespace parvel::shell::gtk {

// The start time field of a /proc/<pid>/stat text (clock ticks after boot). The command name
// in parentheses may hold spaces and parentheses itself, so the fields are counted from the
// last ")".
[[nodiscard]] std::optional<std::uint64_t> stat_start_ticks(std::string_view stat);

// Milliseconds since this process was started (exec), by the boot-time clock; nothing when
// /proc cannot tell. The kernel counts the start in clock ticks (10 ms on most systems).
[[nodiscard]] std::optional<double> process_age_ms();

// When PARVEL_TIMING is set in the environment, writes "load-finished exec_ms=<ms>" on
// standard error the first time it is called.
void report_first_load_finished();

} // namespace parvel::shell::gtk
