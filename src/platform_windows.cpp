#include "long_paths.hpp"
#include "platform.hpp"
#include "utf16.hpp"

#include <io.h>
#include <shellapi.h>
#include <windows.h>

// Arguments are taken as typed or dropped, never expanded as wildcards.
extern "C" {
int _dowildcard = 0;
}

namespace tolvane::platform {

namespace {

// A name for the file functions, in the extended form where the full path
// is too long for the classic one.
std::wstring file_name(const std::string& path)
{
    const std::wstring typed = widen(path);
    std::wstring full;
    if (const DWORD size = GetFullPathNameW(typed.c_str(), 0, nullptr, nullptr); size > 0) {
        full.resize(size);
        full.resize(GetFullPathNameW(typed.c_str(), size, full.data(), nullptr));
    }
    return file_name_for(typed, full);
}

} // namespace

// The narrow arguments of main are in the ANSI code page, which cannot spell
// most names; the wide command line can, so the arguments are taken from it.
int start(int, char*[], driver run)
{
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    for (int i = 0; wide != nullptr && i < count; ++i)
        arguments.push_back(narrow(wide[i]));
    LocalFree(wide);
    return run(arguments);
}

// A console shows characters, not bytes: the text goes to it as UTF-16, which
// needs no code page. Output that is redirected to a file or a pipe gets the
// UTF-8 bytes themselves.
void write_out(std::string_view text)
{
    HANDLE console = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (console == nullptr || console == INVALID_HANDLE_VALUE || !GetConsoleMode(console, &mode)) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        return;
    }
    const std::wstring wide = widen(text);
    DWORD written = 0;
    WriteConsoleW(console, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
}

std::FILE* open_dump(const std::string& path)
{
    return _wfopen(file_name(path).c_str(), L"rb");
}

std::FILE* create_output(const std::string& path)
{
    return _wfopen(file_name(path).c_str(), L"wb");
}

bool may_be_same_file(const std::string& path, std::FILE* stream)
{
    HANDLE named = CreateFileW(file_name(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    // A name that leads to nothing that can be looked at (a new file), or to
    // a device such as NUL, is no file that is open.
    if (named == INVALID_HANDLE_VALUE)
        return false;
    if (GetFileType(named) != FILE_TYPE_DISK) {
        CloseHandle(named);
        return false;
    }
    auto open = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    BY_HANDLE_FILE_INFORMATION a{};
    BY_HANDLE_FILE_INFORMATION b{};
    // What is there but cannot be told apart from the open file may be it.
    const bool told = GetFileInformationByHandle(named, &a) && GetFileInformationByHandle(open, &b);
    CloseHandle(named);
    return !told
        || (a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh
            && a.nFileIndexLow == b.nFileIndexLow);
}

} // namespace tolvane::platform
