#include "updates/install_failure.hpp"

#include <optional>

namespace parvel::updates {
namespace {

constexpr std::string_view not_installed = "the update was not installed";
// pkexec's statuses of its own: the dismissed question, and every other refusal or failure
// before the command ran.
constexpr int pkexec_dismissed = 126;
constexpr int pkexec_refused = 127;

std::string_view trimmed(std::string_view line) {
    constexpr std::string_view blanks = " \t\r";
    const auto first = line.find_first_not_of(blanks);
    if (first == std::string_view::npos) {
        return {};
    }
    return line.substr(first, line.find_last_not_of(blanks) - first + 1);
}

struct Lines {
    std::optional<std::string_view> first;
    std::optional<std::string_view> last_apt_error;
};

Lines scan(std::string_view errors) {
    Lines found;
    while (!errors.empty()) {
        const auto end = errors.find('\n');
        const std::string_view line = trimmed(errors.substr(0, end));
        errors.remove_prefix(end == std::string_view::npos ? errors.size() : end + 1);
        if (line.empty()) {
            continue;
        }
        if (!found.first) {
            found.first = line;
        }
        if (line.starts_with("E: ")) {
            found.last_apt_error = line.substr(3);
        }
    }
    return found;
}

} // namespace

std::string install_failure(std::string_view program, ProcessEnd end, std::string_view errors) {
    const Lines lines = scan(errors);
    std::string text(not_installed);
    if (!end.signalled && (end.status == pkexec_dismissed || end.status == pkexec_refused)) {
        text += end.status == pkexec_dismissed
                    ? ": the request for an administrator's consent was dismissed"
                    : ": pkexec refused";
        if (lines.first) {
            text += ": ";
            text += *lines.first;
        }
        return text;
    }
    text += ": ";
    text += program;
    text += end.signalled ? " was ended by signal " : " exited with status ";
    text += std::to_string(end.status);
    if (const auto cause = lines.last_apt_error ? lines.last_apt_error : lines.first) {
        text += ": ";
        text += *cause;
    }
    return text;
}

} // namespace parvel::updates
