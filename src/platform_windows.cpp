#include "platform.hpp"
#include "same_file.hpp"
#include "long_paths.hpp"
#include "utf16.hpp"

#include <io.h>
#include <windows.h>
#include <shellapi.h>

#include <fcntl.h>

#include <cstdint>
#include <optional>
#include <utility>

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
// Ctrl+C ends a Windows console program from a thread of its own, while the
// run may be inside a write: there is no moment at which cutting an output
// back could not race that write, so nothing is done.
void cut_back_when_ended(output_in_progress, output_in_progress) {}
void stop_cutting_back() {}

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

namespace {

// A handle that closes itself, unless it is given away.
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
        if (valid())
            CloseHandle(value);
    }
    bool valid() const { return value != INVALID_HANDLE_VALUE && value != nullptr; }
    HANDLE release() { return std::exchange(value, INVALID_HANDLE_VALUE); }
};

constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Reads exactly `size` bytes at `offset`; false on an error or a short file.
bool read_at(HANDLE from, char* into, std::size_t size, std::uint64_t offset)
{
    while (size > 0) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD got = 0;
        if (!ReadFile(from, into, static_cast<DWORD>(size), &got, &at) || got == 0)
            return false;
        into += got;
        size -= got;
        offset += got;
    }
    return true;
}

std::uint64_t size_of(HANDLE file)
{
    LARGE_INTEGER size{};
    return GetFileSizeEx(file, &size) ? static_cast<std::uint64_t>(size.QuadPart) : 0;
}

// An open file as the comparison of contents sees it: read through a handle
// of its own on the very file it has open (never by its name, which may lead
// elsewhere by now), so that its own place is not moved.
struct open_file {
    HANDLE file;
    std::optional<handle> for_reading;

    explicit open_file(HANDLE opened)
        : file{opened}
    {
    }
    std::uint64_t size() const { return size_of(file); }
    bool read(char* into, std::size_t count, std::uint64_t at)
    {
        if (!for_reading)
            for_reading.emplace(ReOpenFile(file, GENERIC_READ, share_all, 0));
        return for_reading->valid() && read_at(for_reading->value, into, count, at);
    }
};

// The output being decided: open for writing, not emptied yet.
struct output_file : open_file {
    using open_file::open_file;
    std::size_t write_probe()
    {
        OVERLAPPED start{};
        DWORD written = 0;
        if (!WriteFile(file, probe.data(), static_cast<DWORD>(probe.size()), &written, &start))
            return 0;
        return written;
    }
    bool empty()
    {
        const LARGE_INTEGER start{};
        return SetFilePointerEx(file, start, nullptr, FILE_BEGIN) && SetEndOfFile(file);
    }
};

// Whether the output just opened is the file already open, by any road: the
// same file under another name, or one file that shows under two numbers.
// What cannot be told apart counts as the same; a device such as NUL never
// does: it may well take both outputs, and no file on a disk is a device.
bool is_one_file(HANDLE open, HANDLE output)
{
    if (GetFileType(output) != FILE_TYPE_DISK || GetFileType(open) != FILE_TYPE_DISK)
        return false;
    BY_HANDLE_FILE_INFORMATION a{};
    BY_HANDLE_FILE_INFORMATION b{};
    if (!GetFileInformationByHandle(open, &a) || !GetFileInformationByHandle(output, &b))
        return true;
    if (a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh
        && a.nFileIndexLow == b.nFileIndexLow)
        return true;
    const DWORD folder = FILE_ATTRIBUTE_DIRECTORY;
    if ((a.dwFileAttributes & folder) != 0 || (b.dwFileAttributes & folder) != 0)
        return false;
    // While the probe may stand in the output, Ctrl+C does not end the run;
    // it is ignored until the probe is taken away again.
    SetConsoleCtrlHandler(nullptr, TRUE);
    const bool one = is_the_open_file(open_file{open}, output_file{output});
    SetConsoleCtrlHandler(nullptr, FALSE);
    return one;
}

HANDLE handle_of(std::FILE* stream)
{
    return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
}

} // namespace

std::FILE* create_output(const std::string& path, std::initializer_list<std::FILE*> open_files)
{
    // Opened as it is, neither emptied nor created anew: what was opened is
    // decided on, and only a file that is none of the open ones is emptied.
    // Whatever the name leads to by then changes nothing.
    handle output{CreateFileW(file_name(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (!output.valid())
        return nullptr;
    for (std::FILE* open : open_files) {
        if (is_one_file(handle_of(open), output.value))
            return nullptr;
    }
    if (GetFileType(output.value) == FILE_TYPE_DISK) {
        const LARGE_INTEGER start{};
        if (!SetFilePointerEx(output.value, start, nullptr, FILE_BEGIN) || !SetEndOfFile(output.value))
            return nullptr;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(output.value), _O_WRONLY | _O_BINARY);
    if (fd < 0)
        return nullptr;
    output.release();
    std::FILE* stream = _fdopen(fd, "wb");
    if (stream == nullptr)
        _close(fd);
    return stream;
}

} // namespace tolvane::platform
