#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace parvel {

enum class Language { ru, en };

[[nodiscard]] std::string_view language_code(Language language);
[[nodiscard]] std::optional<Language> parse_language(std::string_view code);

// The record kept in settings.json.
struct Stored {
    std::optional<Language> language; // unset: the system's language applies
    bool do_not_disturb = false;
    bool tray_explained = false;
    double zoom = 1.0;

    bool operator==(const Stored&) const = default;
};

// The exact bytes of settings.json for a record.
[[nodiscard]] std::string serialize_settings(const Stored& stored);
// The record in a settings file's text; nullopt when the text is damaged in any way.
[[nodiscard]] std::optional<Stored> parse_settings(std::string_view text);

// The interface language for a list of preferred UI language names, most preferred first.
[[nodiscard]] Language language_from_preferences(const std::vector<std::string>& preferred);

// The user's preferred UI languages from the operating system, most preferred first.
[[nodiscard]] std::vector<std::string> system_ui_languages();

using LanguageSource = std::function<std::vector<std::string>()>;

// The choices remembered between runs. Every writer saves the whole file before it returns;
// a failed save is reported on standard error and the new value is kept for the run.
class Settings {
public:
    // Never fails: a missing or damaged file gives the defaults and is left as it is.
    static std::shared_ptr<Settings> load(std::filesystem::path path,
                                          LanguageSource languages = system_ui_languages);

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

    // The stored language, or the system's when none is stored (asked again on every read).
    [[nodiscard]] Language language() const;
    [[nodiscard]] std::optional<Language> stored_language() const;
    [[nodiscard]] bool do_not_disturb() const;
    [[nodiscard]] bool tray_explained() const;
    [[nodiscard]] double zoom() const;
    [[nodiscard]] Stored snapshot() const;

    void set_language(Language language);
    void set_do_not_disturb(bool on);
    void mark_tray_explained();
    void set_zoom(double zoom);

    Settings(std::filesystem::path path, Stored stored, LanguageSource languages);

private:
    template <class F> void write(F&& change);
    void save_locked() const;

    std::filesystem::path path_;
    LanguageSource languages_;
    mutable std::mutex mutex_;
    Stored stored_;
};

} // namespace parvel
