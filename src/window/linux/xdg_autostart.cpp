// Start at login on Linux: a desktop entry in the user's XDG autostart folder
// ($XDG_CONFIG_HOME/autostart, or ~/.config/autostart), "<identifier>.desktop".
#include <system_error>

#include <glib.h>

#include "files/atomic_write.hpp"
#include "files/read_regular.hpp"
#include "window/autostart.hpp"
#include "window/desktop_entry.hpp"

namespace parvel::window {
namespace {

// Far more than any entry of ours; a larger file is not ours.
constexpr std::size_t max_entry_size = 64 * 1024;

class XdgAutostart final : public Autostart {
public:
    explicit XdgAutostart(AutostartEntry entry) : entry_(std::move(entry)) {}

    std::expected<void, std::string> set(bool on) override {
        const auto file = entry_file();
        std::error_code error;
        if (!on) {
            std::filesystem::remove(file, error);
            if (error) {
                return std::unexpected("remove " + file.string() + ": " + error.message());
            }
            return {};
        }
        auto exec = exec_line();
        if (!exec) {
            return std::unexpected(exec.error());
        }
        std::filesystem::create_directories(file.parent_path(), error);
        if (error) {
            return std::unexpected("create " + file.parent_path().string() + ": " +
                                   error.message());
        }
        return files::write_atomically(file, autostart_entry_text(*exec, entry_.name));
    }

    [[nodiscard]] std::expected<bool, std::string> enabled() const override {
        auto exec = exec_line();
        if (!exec) {
            return std::unexpected(exec.error());
        }
        auto text = files::read_regular_file(entry_file(), max_entry_size);
        return text && autostart_entry_enabled(*text, *exec);
    }

private:
    [[nodiscard]] std::filesystem::path entry_file() const {
        // GLib applies the XDG rules: $XDG_CONFIG_HOME when set, else ~/.config.
        return std::filesystem::path(g_get_user_config_dir()) / "autostart" /
               (entry_.identifier + ".desktop");
    }

    // The running program by its absolute path, then the entry's arguments.
    [[nodiscard]] std::expected<std::string, std::string> exec_line() const {
        std::error_code error;
        auto program = std::filesystem::read_symlink("/proc/self/exe", error);
        if (error) {
            return std::unexpected("read /proc/self/exe: " + error.message());
        }
        std::vector<std::string> argv{program.string()};
        argv.insert(argv.end(), entry_.args.begin(), entry_.args.end());
        return exec_value(argv);
    }

    AutostartEntry entry_;
};

} // namespace

std::unique_ptr<Autostart> system_autostart(AutostartEntry entry) {
    return std::make_unique<XdgAutostart>(std::move(entry));
}

} // namespace parvel::window
