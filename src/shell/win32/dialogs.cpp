// The message dialog (a task dialog) and the save dialog (the common item dialog).

#include "shell/win32/dialogs.hpp"

// The shell's headers need the Windows types declared first.
// clang-format off
#include <windows.h>
#include <commctrl.h>
#include <shobjidl.h>
// clang-format on

#include <vector>

#include "core/failure_text.hpp"
#include "core/utf8.hpp"
#include "core/windows/com_ptr.hpp"

namespace parvel::shell::win32 {
namespace {

using com::ComPtr;

using TaskDialogIndirectCall = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);

// TaskDialogIndirect is only in version 6 of the common controls, which the program's manifest
// asks for. Looked up rather than imported, so that a program without that manifest still loads
// (and gets the plain message box).
TaskDialogIndirectCall task_dialog() {
    static const TaskDialogIndirectCall call = [] {
        HMODULE controls = LoadLibraryW(L"comctl32.dll");
        return controls ? reinterpret_cast<TaskDialogIndirectCall>(reinterpret_cast<void*>(
                              GetProcAddress(controls, "TaskDialogIndirect")))
                        : nullptr;
    }();
    return call;
}

} // namespace

bool run_message_dialog(HWND owner, const MessageDialog& dialog) {
    const std::wstring title = utf8::to_wide(dialog.title);
    const std::wstring message = utf8::to_wide(dialog.message);
    const std::wstring accept = utf8::to_wide(dialog.accept);
    const std::wstring cancel = utf8::to_wide(dialog.cancel);
    const TaskDialogIndirectCall show = task_dialog();
    if (!show) {
        // Without it the buttons keep the system's labels.
        // Return answers with the safe button, as in the task dialog below.
        const UINT kind = dialog.cancel.empty() ? MB_OK : MB_OKCANCEL | MB_DEFBUTTON2;
        return MessageBoxW(owner, message.c_str(), title.c_str(), kind | MB_ICONINFORMATION) ==
               IDOK;
    }
    std::vector<TASKDIALOG_BUTTON> buttons{{accept_button, accept.c_str()}};
    if (!dialog.cancel.empty()) {
        buttons.push_back({cancel_button, cancel.c_str()});
    }
    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof config;
    config.hwndParent = owner;
    // Escape and the close button answer like the cancel button.
    config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | TDF_POSITION_RELATIVE_TO_WINDOW;
    config.pszWindowTitle = title.c_str();
    config.pszMainInstruction = title.c_str();
    config.pszContent = message.c_str();
    config.cButtons = static_cast<UINT>(buttons.size());
    config.pButtons = buttons.data();
    // Return answers with the safe button: with two, accepting is the one that throws work away.
    config.nDefaultButton = dialog.cancel.empty() ? accept_button : cancel_button;
    int chosen = 0;
    if (FAILED(show(&config, &chosen, nullptr, nullptr))) {
        return false;
    }
    return chosen == accept_button;
}

SaveAnswer run_save_dialog(HWND owner, const std::string& name) {
    ComPtr<IFileSaveDialog> dialog;
    HRESULT result = CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_IFileSaveDialog, dialog.put_void());
    if (FAILED(result)) {
        return std::unexpected(hresult_failed("creating the save dialog", result));
    }
    FILEOPENDIALOGOPTIONS options = 0;
    if (SUCCEEDED(dialog->GetOptions(&options))) {
        // Only a path of the file system can be written to; asking before replacing a file is
        // the dialog's job.
        dialog->SetOptions(options | FOS_FORCEFILESYSTEM | FOS_OVERWRITEPROMPT | FOS_NOCHANGEDIR);
    }
    const std::wstring suggested = utf8::to_wide(name);
    result = dialog->SetFileName(suggested.c_str());
    if (FAILED(result)) {
        return std::unexpected(hresult_failed("IFileSaveDialog::SetFileName", result));
    }
    result = dialog->Show(owner);
    if (result == HRESULT_FROM_WIN32(ERROR_CANCELLED)) {
        return std::nullopt;
    }
    if (FAILED(result)) {
        return std::unexpected(hresult_failed("IFileSaveDialog::Show", result));
    }
    ComPtr<IShellItem> item;
    result = dialog->GetResult(item.put());
    if (FAILED(result)) {
        return std::unexpected(hresult_failed("IFileSaveDialog::GetResult", result));
    }
    PWSTR path = nullptr;
    if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &path)) || !path) {
        return std::unexpected("the chosen location is not a local file");
    }
    std::filesystem::path chosen(path);
    CoTaskMemFree(path);
    return chosen;
}

} // namespace parvel::shell::win32
