#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "menu/texts.hpp"
#include "settings/settings.hpp"
#include "support/temp_dir.hpp"

namespace parvel {
namespace {

TEST(SettingsFormat, ZoomIsTheShortestRoundTripWithAFraction) {
    struct Case {
        double zoom;
        const char* text;
    };
    const Case cases[] = {
        {1.0, "1.0"},
        {1.25, "1.25"},
        {0.8, "0.8"},
        {3.0, "3.0"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1e21, "1.0e+21"},
        {1.5e-7, "1.5e-07"},
        {std::numeric_limits<double>::infinity(), "null"},
        {std::numeric_limits<double>::quiet_NaN(), "null"},
    };
    for (const auto& c : cases) {
        Stored s{Language::en, false, true, c.zoom};
        std::string expected = "{\n  \"language\": \"en\",\n  \"do_not_disturb\": false,\n  "
                               "\"tray_explained\": true,\n  \"zoom\": " +
                               std::string(c.text) + "\n}";
        EXPECT_EQ(serialize_settings(s), expected);
        // What we write reads back as the same record.
        if (std::isfinite(c.zoom)) {
            auto back = parse_settings(expected);
            ASSERT_TRUE(back) << c.text;
            EXPECT_EQ(*back, s);
        }
    }
}

TEST(SettingsFormat, ParsingTakesWhatIsThereAndRefusesDamage) {
    auto partial = parse_settings(R"({"zoom": 1.25, "unknown": [1, {"a": 1, "a": 2}]})");
    ASSERT_TRUE(partial);
    EXPECT_EQ(*partial, (Stored{std::nullopt, false, false, 1.25}));
    EXPECT_EQ(parse_settings(R"({"language": null, "zoom": 2})"),
              (Stored{std::nullopt, false, false, 2.0}));
    for (auto bad : {R"({"language": "de"})", R"({"language": 1})", R"({"zoom": null})",
                     R"({"tray_explained": "true"})", R"({"zoom": 1, "zoom": 1})", "null", "",
                     "{\"zoom\": 1.0}\n{}"}) {
        EXPECT_FALSE(parse_settings(bad)) << bad;
    }
}

TEST(LanguageRule, FirstPreferredLanguageDecides) {
    struct Case {
        std::vector<std::string> preferred;
        Language language;
    };
    const Case cases[] = {
        {{"RU-ru"}, Language::ru},
        {{"ru"}, Language::ru},
        {{"ru_RU.UTF-8", "en"}, Language::ru},
        {{"uk-UA", "ru-RU"}, Language::en},
        {{"en-US"}, Language::en},
        {{"r"}, Language::en},
        {{}, Language::en},
        {{"C"}, Language::en},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(language_from_preferences(c.preferred), c.language)
            << (c.preferred.empty() ? "<empty>" : c.preferred[0]);
    }
}

TEST(LanguageRule, AskedOnEveryReadUntilAChoiceIsStored) {
    std::string system = "ru-RU";
    testing::TempDir dir;
    auto settings =
        Settings::load(dir / "settings.json", [&] { return std::vector<std::string>{system}; });
    EXPECT_EQ(settings->language(), Language::ru);
    system = "en-GB";
    EXPECT_EQ(settings->language(), Language::en);
    settings->set_language(Language::ru);
    system = "en-GB";
    EXPECT_EQ(settings->language(), Language::ru);
}

TEST(Texts, EveryEntryExistsInBothLanguages) {
    const Texts& en = texts_for(Language::en);
    const Texts& ru = texts_for(Language::ru);
    const std::string_view Texts::*entries[] = {&Texts::settings,
                                                &Texts::check_updates,
                                                &Texts::quit,
                                                &Texts::file,
                                                &Texts::close_window,
                                                &Texts::edit,
                                                &Texts::undo,
                                                &Texts::redo,
                                                &Texts::cut,
                                                &Texts::copy,
                                                &Texts::paste,
                                                &Texts::select_all,
                                                &Texts::view,
                                                &Texts::reload,
                                                &Texts::zoom_in,
                                                &Texts::zoom_out,
                                                &Texts::actual_size,
                                                &Texts::window,
                                                &Texts::minimize,
                                                &Texts::maximize,
                                                &Texts::open,
                                                &Texts::do_not_disturb,
                                                &Texts::tray_title,
                                                &Texts::tray_message,
                                                &Texts::tray_ok,
                                                &Texts::unsaved_title,
                                                &Texts::unsaved_message,
                                                &Texts::unsaved_stay,
                                                &Texts::unsaved_discard,
                                                &Texts::web_process_ended,
                                                &Texts::web_process_gave_up,
                                                &Texts::save_title,
                                                &Texts::page_dialog_title};
    static_assert(sizeof(entries) / sizeof(entries[0]) * sizeof(std::string_view) == sizeof(Texts),
                  "every entry is listed");
    for (auto entry : entries) {
        EXPECT_FALSE((en.*entry).empty());
        EXPECT_FALSE((ru.*entry).empty());
        EXPECT_NE(en.*entry, ru.*entry);
    }
    // Labels that open a further window end with an ellipsis character, not three dots.
    for (const Texts* t : {&en, &ru}) {
        EXPECT_TRUE(t->settings.ends_with("\u2026"));
        EXPECT_TRUE(t->check_updates.ends_with("\u2026"));
    }
    EXPECT_EQ(en.unsaved_discard, "Don\u2019t Save");
}

} // namespace
} // namespace parvel
