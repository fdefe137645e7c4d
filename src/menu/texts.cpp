#include "menu/texts.hpp"

namespace parvel {
namespace {

constexpr Texts english{
    .settings = "Settings\u2026",
    .check_updates = "Check for Updates\u2026",
    .quit = "Quit Parvel",
    .file = "File",
    .close_window = "Close Window",
    .edit = "Edit",
    .undo = "Undo",
    .redo = "Redo",
    .cut = "Cut",
    .copy = "Copy",
    .paste = "Paste",
    .select_all = "Select All",
    .view = "View",
    .reload = "Reload",
    .zoom_in = "Zoom In",
    .zoom_out = "Zoom Out",
    .actual_size = "Actual Size",
    .window = "Window",
    .minimize = "Minimize",
    .maximize = "Maximize",
    .open = "Open",
    .do_not_disturb = "Do Not Disturb",
    .tray_title = "Parvel stays connected",
    .tray_message = "The window is closed, but the app keeps running in the notification area "
                    "next to the clock: messages and notifications still arrive. Use the Parvel "
                    "icon to open the window or quit.",
    .tray_ok = "OK",
    .unsaved_title = "You have unsaved changes",
    .unsaved_message = "They will be lost if you continue.",
    .unsaved_stay = "Stay",
    .unsaved_discard = "Don\u2019t Save",
    .web_process_ended = "The page stopped working: its web process ended.",
    .web_process_gave_up = "Parvel cannot show its page: it stopped working several times in a "
                           "row. Choose Reload in the View menu to try again, or quit Parvel and "
                           "start it again.",
    .save_title = "Save File",
    .page_dialog_title = "Parvel says",
};

constexpr Texts russian{
    .settings = "Настройки\u2026",
    .check_updates = "Проверить обновления\u2026",
    .quit = "Выйти из Parvel",
    .file = "Файл",
    .close_window = "Закрыть окно",
    .edit = "Правка",
    .undo = "Отменить",
    .redo = "Повторить",
    .cut = "Вырезать",
    .copy = "Копировать",
    .paste = "Вставить",
    .select_all = "Выделить всё",
    .view = "Вид",
    .reload = "Перезагрузить",
    .zoom_in = "Крупнее",
    .zoom_out = "Мельче",
    .actual_size = "Обычный размер",
    .window = "Окно",
    .minimize = "Свернуть",
    .maximize = "Развернуть",
    .open = "Открыть",
    .do_not_disturb = "Не беспокоить",
    .tray_title = "Parvel остаётся на связи",
    .tray_message = "Окно закрыто, но приложение работает в области уведомлений рядом с часами: "
                    "сообщения и уведомления приходят. Открыть или выйти можно по значку Parvel.",
    .tray_ok = "Понятно",
    .unsaved_title = "Есть несохранённые изменения",
    .unsaved_message = "Если продолжить, они пропадут.",
    .unsaved_stay = "Остаться",
    .unsaved_discard = "Не сохранять",
    .web_process_ended = "Страница перестала работать: её веб-процесс завершился.",
    .web_process_gave_up = "Parvel не может показать страницу: она несколько раз подряд "
                           "перестала работать. Выберите «Перезагрузить» в меню «Вид», чтобы "
                           "попробовать снова, или выйдите из Parvel и запустите его заново.",
    .save_title = "Сохранение файла",
    .page_dialog_title = "Сообщение Parvel",
};

} // namespace

const Texts& texts_for(Language language) {
    return language == Language::ru ? russian : english;
}

} // namespace parvel
