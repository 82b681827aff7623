#include "platform.hpp"
#include "same_file.hpp"
#include "long_paths.hpp"
#include "utf16.hpp"

#include <io.h>
#include <windows.h>
#include <shellapi.h>

#include <cstdint>
#include <optional>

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

namespace {

// A handle that closes itself.
struct handle {
    HANDLE value;
    explicit handle(HANDLE opened)
        : value{opened}
    {
    }
    handle(const handle&) = delete;
    handle& operator=(const handle&) = delete;
    ~handle()
    {
        if (value != INVALID_HANDLE_VALUE && value != nullptr)
            CloseHandle(value);
    }
    bool valid() const { return value != INVALID_HANDLE_VALUE && value != nullptr; }
};

HANDLE open_to_read(const std::string& path)
{
    return CreateFileW(file_name(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, 0, nullptr);
}

// Reads exactly `size` bytes from where the handle stands; false on an error
// or a short file.
bool read_exactly(HANDLE from, char* into, std::size_t size)
{
    while (size > 0) {
        DWORD got = 0;
        if (!ReadFile(from, into, static_cast<DWORD>(size), &got, nullptr) || got == 0)
            return false;
        into += got;
        size -= got;
    }
    return true;
}

// Reads a handle on from where it stands.
auto reader_of(HANDLE from)
{
    return [from](char* into, std::size_t count) { return read_exactly(from, into, count); };
}

std::uint64_t size_of(const BY_HANDLE_FILE_INFORMATION& file)
{
    return std::uint64_t{file.nFileSizeHigh} << 32 | file.nFileSizeLow;
}

} // namespace

bool may_be_same_file(const std::string& path, std::FILE* stream)
{
    const handle named{CreateFileW(file_name(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
    // A name that leads to nothing that can be looked at (a new file), or to
    // a device such as NUL, is no file that is open.
    if (!named.valid() || GetFileType(named.value) != FILE_TYPE_DISK)
        return false;
    auto open = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    BY_HANDLE_FILE_INFORMATION a{};
    BY_HANDLE_FILE_INFORMATION b{};
    // What is there but cannot be told apart from the open file may be it.
    if (!GetFileInformationByHandle(named.value, &a) || !GetFileInformationByHandle(open, &b))
        return true;
    if (a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh
        && a.nFileIndexLow == b.nFileIndexLow)
        return true;
    const DWORD folder = FILE_ATTRIBUTE_DIRECTORY;
    if ((a.dwFileAttributes & folder) != 0 || (b.dwFileAttributes & folder) != 0 || size_of(a) != size_of(b))
        return false;
    // One file may show under two numbers, as through a view of a folder
    // that another file system makes. What it holds tells, where it holds
    // anything: an output that holds the open file's bytes is taken for it.
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    if (size_of(b) > 0) {
        // The open file is read through a handle of its own, so that its
        // place is not moved.
        const handle theirs{open_to_read(path)};
        const handle ours{ReOpenFile(open, GENERIC_READ, share, 0)};
        return !theirs.valid() || !ours.valid()
            || hold_the_same_bytes(size_of(b), reader_of(theirs.value), reader_of(ours.value));
    }
    std::optional<handle> theirs;
    return shows_the_probe(
        [&] {
            DWORD written = 0;
            return WriteFile(open, probe.data(), static_cast<DWORD>(probe.size()), &written, nullptr)
                && written == probe.size();
        },
        [&] {
            theirs.emplace(open_to_read(path));
            LARGE_INTEGER size{};
            return theirs->valid() && GetFileSizeEx(theirs->value, &size) ? std::int64_t{size.QuadPart}
                                                                          : std::int64_t{-1};
        },
        [&](char* into, std::size_t count) { return read_exactly(theirs->value, into, count); },
        [&] {
            const LARGE_INTEGER start{};
            return SetFilePointerEx(open, start, nullptr, FILE_BEGIN) && SetEndOfFile(open);
        });
}

} // namespace tolvane::platform
