#pragma once

#include <string_view>

#include "settings/settings.hpp"

namespace parvel {

// Every text the native side shows: menu labels and dialogs.
struct Texts {
    std::string_view settings;
    std::string_view check_updates;
    std::string_view quit;
    std::string_view file;
    std::string_view close_window;
    std::string_view edit;
    std::string_view undo;
    std::string_view redo;
    std::string_view cut;
    std::string_view copy;
    std::string_view paste;
    std::string_view select_all;
    std::string_view view;
    std::string_view reload;
    std::string_view zoom_in;
    std::string_view zoom_out;
    std::string_view actual_size;
    std::string_view window;
    std::string_view minimize;
    std::string_view maximize;
    std::string_view open;
    std::string_view do_not_disturb;
    std::string_view tray_title;
    std::string_view tray_message;
    std::string_view tray_ok;
    std::string_view unsaved_title;
    std::string_view unsaved_message;
    std::string_view unsaved_stay;
    std::string_view unsaved_discard;
    // The line on standard error when the web view's content process ends and the page loads
    // again, and the message the window shows instead of the page once it keeps ending.
    std::string_view web_process_ended;
    std::string_view web_process_gave_up;
    // The titles of the save dialog and of the page's alert, confirm and prompt dialogs.
    std::string_view save_title;
    std::string_view page_dialog_title;
};

[[nodiscard]] const Texts& texts_for(Language language);

} // namespace parvel
