// The common item dialog (IFileOpenDialog), as Windows programs open files since Vista.

#include <windows.h>
#include <shobjidl.h>

#include <string>
#include <vector>

#include "platform/file_dialog.h"
#include "platform/windows/wide_text.h"

namespace terv::platform {

namespace {

using windows::toUtf8;
using windows::toWide;

template <typename T>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ~ComPtr() {
        if (p_ != nullptr) p_->Release();
    }
    T* operator->() const { return p_; }
    T* get() const { return p_; }
    T** out() { return &p_; }
    void** outVoid() { return reinterpret_cast<void**>(&p_); }

private:
    T* p_ = nullptr;
};

// COM on the calling thread for the dialog's lifetime; the window's thread usually has it already.
class ComScope {
public:
    ComScope() : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
    ~ComScope() {
        if (SUCCEEDED(result_)) CoUninitialize();
    }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;

private:
    HRESULT result_;
};

std::string pathOf(IShellItem* item) {
    PWSTR path = nullptr;
    if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &path)) || path == nullptr) return {};
    std::string utf8 = toUtf8(path);
    CoTaskMemFree(path);
    return utf8;
}

}  // namespace

OpenFilesResult chooseFilesToOpen(const OpenFilesRequest& request) {
    ComScope com;
    ComPtr<IFileOpenDialog> dialog;
    if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                                dialog.outVoid())))
        return {};

    FILEOPENDIALOGOPTIONS options = 0;
    dialog->GetOptions(&options);
    // Several files at once; only files on disk, since the program reads them by path. Not
    // FOS_FILEMUSTEXIST: a typed name of a missing file comes back, and the window says it is
    // missing in its own words, as it does for a file removed since it was added to the list.
    options |= FOS_ALLOWMULTISELECT | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST | FOS_NOCHANGEDIR;
    options &= ~static_cast<FILEOPENDIALOGOPTIONS>(FOS_FILEMUSTEXIST);
    dialog->SetOptions(options);

    // The texts and patterns must outlive SetFileTypes, which keeps the pointers until it copies.
    std::vector<std::wstring> texts, patternLists;
    for (const FileFilter& filter : request.filters) {
        std::string patterns;  // "*.xls;*.xlsx", as the dialog takes them
        for (const std::string& pattern : filter.patterns) patterns += (patterns.empty() ? "" : ";") + pattern;
        texts.push_back(toWide(filter.text));
        patternLists.push_back(toWide(patterns));
    }
    std::vector<COMDLG_FILTERSPEC> types;
    for (std::size_t i = 0; i < texts.size(); ++i) types.push_back({texts[i].c_str(), patternLists[i].c_str()});
    if (!types.empty()) {
        dialog->SetFileTypes(static_cast<UINT>(types.size()), types.data());
        dialog->SetFileTypeIndex(1);
    }
    if (!request.title.empty()) dialog->SetTitle(toWide(request.title).c_str());
    if (!request.fileName.empty()) dialog->SetFileName(toWide(request.fileName).c_str());
    if (!request.folder.empty()) {
        ComPtr<IShellItem> folder;
        if (SUCCEEDED(SHCreateItemFromParsingName(toWide(request.folder).c_str(), nullptr, IID_IShellItem,
                                                  folder.outVoid())))
            dialog->SetFolder(folder.get());
    }

    OpenFilesResult result;
    const HRESULT shown = dialog->Show(static_cast<HWND>(request.owner));
    if (shown == HRESULT_FROM_WIN32(ERROR_CANCELLED)) {
        result.outcome = OpenFilesOutcome::Cancelled;
        return result;
    }
    if (FAILED(shown)) return result;  // no dialog could be shown: the window's own one will do

    ComPtr<IShellItemArray> items;
    DWORD count = 0;
    if (FAILED(dialog->GetResults(items.out())) || FAILED(items->GetCount(&count))) {
        result.outcome = OpenFilesOutcome::Cancelled;
        return result;
    }
    for (DWORD i = 0; i < count; ++i) {
        ComPtr<IShellItem> item;
        if (FAILED(items->GetItemAt(i, item.out()))) continue;
        std::string path = pathOf(item.get());
        if (!path.empty()) result.files.push_back(std::move(path));
    }
    result.outcome = result.files.empty() ? OpenFilesOutcome::Cancelled : OpenFilesOutcome::Chosen;
    return result;
}

}  // namespace terv::platform
