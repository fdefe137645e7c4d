#include "shell/gtk/process_age.hpp"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace parvel::shell::gtk {

std::optional<std::uint64_t> stat_start_ticks(std::string_view stat) {
    const auto close = stat.rfind(')');
    if (close == std::string_view::npos) {
        return std::nullopt;
    }
    // After the name come the fields from the third (state) on; the start time is the 22nd.
    std::string_view rest = stat.substr(close + 1);
    for (int field = 2; field < 22; ++field) {
        const auto space = rest.find(' ');
        if (space == std::string_view::npos) {
            return std::nullopt;
        }
        rest.remove_prefix(space + 1);
    }
    std::uint64_t ticks = 0;
    const auto* end = rest.data() + rest.size();
    auto [at, error] = std::from_chars(rest.data(), end, ticks);
    if (error != std::errc() || (at != end && *at != ' ')) {
        return std::nullopt;
    }
    return ticks;
}

std::optional<double> process_age_ms() {
    std::ifstream in("/proc/self/stat");
    const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto start = stat_start_ticks(stat);
    const long per_second = ::sysconf(_SC_CLK_TCK);
    timespec now{};
    if (!start || per_second <= 0 || ::clock_gettime(CLOCK_BOOTTIME, &now) != 0) {
        return std::nullopt;
    }
    const double now_ms =
        static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
    return now_ms - static_cast<double>(*start) * 1e3 / static_cast<double>(per_second);
}

void report_first_load_finished() {
    static bool reported = false;
    if (reported || std::getenv("PARVEL_TIMING") == nullptr) { // NOLINT(concurrency-mt-unsafe)
        return;
    }
    reported = true;
    if (auto age = process_age_ms()) {
        std::fprintf(stderr, "load-finished exec_ms=%.0f\n", *age);
    }
}

} // namespace parvel::shell::gtk
