/*
 * Runs the system's COM file dialogs modally and hands the chosen items back as UTF-8 paths. Each
 * dialog function creates its dialog, adds its flags to the defaults, shows it and passes the
 * resulting shell items through PathOf. A dialog that cannot be created and one that is cancelled
 * both give an empty result, so callers cannot tell them apart. COM must already be started on the
 * calling thread.
 */
#include "FileDialogs.h"

#include "varnel/win32/Utf16.h"

#include <objbase.h>
#include <shobjidl.h>

namespace varnel::win32 {

namespace {

// Releases a COM object at the end of its scope.
template <typename T>
class Com {
public:
    Com() = default;
    ~Com()
    {
        if (p_ != nullptr)
            p_->Release();
    }
    Com(const Com&) = delete;
    Com& operator=(const Com&) = delete;
    // For calls that write a new reference: the pointer must still be null, since an old one would
    // be overwritten without a Release.
    T** Out() { return &p_; }
    T* operator->() const { return p_; }
    T* get() const { return p_; }

private:
    T* p_ = nullptr;
};

const COMDLG_FILTERSPEC kJoinedFilters[] = {{L"Склеенные файлы (*.snd, *.vid)", L"*.snd;*.vid"},
                                             {L"Все файлы (*.*)", L"*.*"}};
const COMDLG_FILTERSPEC kAllFiles[] = {{L"Все файлы (*.*)", L"*.*"}};

// Empty for an item that has no file-system path. The shell allocates the string, so it is copied
// first and then freed with COM's own allocator.
std::optional<std::string> PathOf(IShellItem* item)
{
    PWSTR path = nullptr;
    if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &path)) || path == nullptr)
        return std::nullopt;
    std::string narrow = Narrow(path);
    ::CoTaskMemFree(path);
    return narrow;
}

}  // namespace

std::vector<std::string> ChooseFilesToOpen(HWND owner, const std::wstring& caption, bool joinedFiles, bool many)
{
    std::vector<std::string> paths;
    Com<IFileOpenDialog> dialog;
    if (FAILED(::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(dialog.Out()))))
        return paths;
    FILEOPENDIALOGOPTIONS options = 0;
    dialog->GetOptions(&options);
    // Joined to the options the dialog starts with, which SetOptions would otherwise replace.
    // FOS_FORCEFILESYSTEM keeps the choice to items that have a path, as PathOf needs.
    options |= FOS_FORCEFILESYSTEM | FOS_FILEMUSTEXIST | FOS_PATHMUSTEXIST;
    if (many)
        options |= FOS_ALLOWMULTISELECT;
    dialog->SetOptions(options);
    dialog->SetTitle(caption.c_str());
    // The number given must match the length of the filter table.
    if (joinedFiles)
        dialog->SetFileTypes(2, kJoinedFilters);
    else
        dialog->SetFileTypes(1, kAllFiles);
    // A cancel comes back from Show as a failure code too.
    if (FAILED(dialog->Show(owner)))
        return paths;
    Com<IShellItemArray> items;
    if (FAILED(dialog->GetResults(items.Out())))
        return paths;
    DWORD count = 0;
    items->GetCount(&count);
    for (DWORD i = 0; i < count; ++i) {
        // Scoped to one pass, so each item is released before the next is fetched; an item without
        // a path is skipped and the others are kept.
        Com<IShellItem> item;
        if (SUCCEEDED(items->GetItemAt(i, item.Out()))) {
            if (auto path = PathOf(item.get()))
                paths.push_back(std::move(*path));
        }
    }
    return paths;
}

std::optional<std::string> ChooseFileToSave(HWND owner, const std::wstring& caption, const std::string& current)
{
    Com<IFileSaveDialog> dialog;
    if (FAILED(::CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(dialog.Out()))))
        return std::nullopt;
    FILEOPENDIALOGOPTIONS options = 0;
    dialog->GetOptions(&options);
    dialog->SetOptions(options | FOS_FORCEFILESYSTEM | FOS_OVERWRITEPROMPT | FOS_PATHMUSTEXIST);
    dialog->SetTitle(caption.c_str());
    dialog->SetFileTypes(2, kJoinedFilters);
    // Only the part after the last separator is proposed: "C:\in\a.snd" gives "a.snd". Without a
    // separator the whole text is used, and text that Widen refuses proposes no name.
    if (const auto wide = Widen(current)) {
        const std::size_t slash = wide->find_last_of(L"\\/");
        dialog->SetFileName((slash == std::wstring::npos ? *wide : wide->substr(slash + 1)).c_str());
    }
    if (FAILED(dialog->Show(owner)))
        return std::nullopt;
    Com<IShellItem> item;
    if (FAILED(dialog->GetResult(item.Out())))
        return std::nullopt;
    return PathOf(item.get());
}

std::optional<std::string> ChooseFolder(HWND owner, const std::wstring& caption)
{
    Com<IFileOpenDialog> dialog;
    if (FAILED(::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(dialog.Out()))))
        return std::nullopt;
    FILEOPENDIALOGOPTIONS options = 0;
    dialog->GetOptions(&options);
    // FOS_PICKFOLDERS turns the open dialog into a folder picker.
    dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
    dialog->SetTitle(caption.c_str());
    if (FAILED(dialog->Show(owner)))
        return std::nullopt;
    Com<IShellItem> item;
    if (FAILED(dialog->GetResult(item.Out())))
        return std::nullopt;
    return PathOf(item.get());
}

}  // namespace varnel::win32
