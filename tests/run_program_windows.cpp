/*
 * Starts the program under test on Windows as a child process with its standard handles
 * redirected, then collects its exit status, its captured output and errors, its peak memory and
 * any input it left unread. Each public entry point fills a run_watch and hands it to run. run
 * decides whether stdout goes to a capture file or to a pipe nobody reads, whether stdin is fed up
 * front or left open for a key, and then waits for the process. The capture files sit in a scratch
 * folder that is removed when run returns, so they are read before then.
 */
#include "run_program.hpp"
#include "support.hpp"

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <thread>

#include <windows.h>
#include <psapi.h>

#include "utf16.hpp"

namespace tolvane::testing {

namespace {

using tolvane::platform::widen;

// Quotes one argument so that the program's command-line parser gives it back
// unchanged: backslashes are doubled only before a quote.
std::wstring quoted(const std::wstring& argument)
{
    std::wstring result = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // A run of backslashes is doubled and given one more only when a quote follows, so the
        // quote is escaped; for example a\"b becomes a\\\"b, while a\b stays as it is.
        result.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        result += c;
    }
    result.append(2 * backslashes, L'\\');
    return result + L"\"";
}

HANDLE inheritable_file(const fs::path& path)
{
    // The handle is made inheritable so the child receives it, since CreateProcessW below passes
    // TRUE for inheriting handles.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE file = CreateFileW(path.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        throw std::runtime_error{"cannot create a capture file"};
    return file;
}

program_run run(const std::vector<std::string>& arguments, const fs::path& folder, const run_watch& how)
{
    // Output goes to files beside, never into, the folder under test.
    scratch_folder capture;
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE out = nullptr;
    if (how.unheard) {
        HANDLE out_read = nullptr;
        // The read end is closed at once, so whatever the program writes to stdout finds no reader
        // and is never captured.
        if (!CreatePipe(&out_read, &out, &inherit, 0))
            throw std::runtime_error{"cannot create a pipe"};
        CloseHandle(out_read);
    } else {
        out = inheritable_file(capture / "out");
    }
    HANDLE err = inheritable_file(capture / "err");
    HANDLE in_read = nullptr;
    HANDLE in_write = nullptr;
    if (!CreatePipe(&in_read, &in_write, &inherit, 0))
        throw std::runtime_error{"cannot create a pipe"};
    // Only this process keeps the write end; if the child inherited it, the child's stdin would
    // never reach end of file.
    SetHandleInformation(in_write, HANDLE_FLAG_INHERIT, 0);
    // The whole input is written before the child starts and the write end is closed, so the child
    // reads it and then meets end of file. This relies on the pipe buffer taking all of the input,
    // because nothing reads it yet.
    if (how.with_input) {
        DWORD written = 0;
        if (!WriteFile(in_write, how.input.data(), static_cast<DWORD>(how.input.size()), &written, nullptr)
            || written != how.input.size())
            throw std::runtime_error{"cannot give the program its input"};
        CloseHandle(in_write);
        in_write = nullptr;
    }

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in_read;
    startup.hStdOutput = out;
    startup.hStdError = err;
    std::wstring command = quoted(fs::path{TOLVANE_PROGRAM}.make_preferred().wstring());
    for (const std::string& argument : arguments)
        command += L" " + quoted(widen(argument));
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, folder.wstring().c_str(), &startup,
                        &process))
        throw std::runtime_error{"cannot start the program"};
    CloseHandle(process.hThread);
    // With input, in_read stays open here so that what the child did not read can be collected
    // after it ends.
    if (!how.with_input)
        CloseHandle(in_read);
    // Closing the parent's copies leaves the capture handles held by the child alone.
    CloseHandle(out);
    CloseHandle(err);

    program_run result;
    if (how.for_key_wait) {
        // Polls up to 2000 times at 10 ms, about 20 seconds, for last_output to appear in the out
        // file, and goes on whether or not it appears.
        for (int tick = 0; tick < 2000; ++tick) {
            if (read_file(capture / "out").find(how.last_output) != std::string::npos)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // Everything is printed; a program that does not wait ends at once.
        result.waited_for_key = WaitForSingleObject(process.hProcess, 2000) == WAIT_TIMEOUT;
        DWORD written = 0;
        // The key is CR LF, sent through in_write, which is still open here because with_input was
        // not set.
        if (result.waited_for_key && !WriteFile(in_write, "\r\n", 2, &written, nullptr))
            throw std::runtime_error{"cannot give the program a key"};
    }
    // Closing the last write end gives the child end of file on stdin.
    if (in_write != nullptr)
        CloseHandle(in_write);
    // Wine may forget the figures of a process as soon as it ends, so the peak
    // is read while the program runs as well as once it has ended.
    const auto read_peak = [&] {
        PROCESS_MEMORY_COUNTERS memory{};
        if (GetProcessMemoryInfo(process.hProcess, &memory, sizeof memory))
            result.peak_memory_kib = std::max(result.peak_memory_kib,
                                              static_cast<long>(memory.PeakWorkingSetSize / 1024));
    };
    // Polling every millisecond reads the peak while the process still exists.
    while (WaitForSingleObject(process.hProcess, 1) == WAIT_TIMEOUT)
        read_peak();
    read_peak();
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hProcess);
    result.status = static_cast<int>(status);
    if (!how.unheard)
        result.output = read_file(capture / "out");
    result.errors = read_file(capture / "err");
    if (how.with_input) {
        // The program has ended, and the pipe holds what it left.
        char chunk[4096];
        DWORD got = 0;
        // Reads until the pipe is drained; with no writer left, ReadFile then fails or returns 0
        // bytes.
        while (ReadFile(in_read, chunk, sizeof chunk, &got, nullptr) && got > 0)
            result.input_left.append(chunk, got);
        CloseHandle(in_read);
    }
    return result;
}

} // namespace

program_run run_tolvane(const std::vector<std::string>& arguments, const fs::path& folder)
{
    // A default run_watch sends output to a file, gives no input and closes stdin once the program
    // has started.
    return run(arguments, folder, {});
}

program_run run_tolvane_watching_for_key_wait(const std::vector<std::string>& arguments, const fs::path& folder,
                                              const std::string& output)
{
    run_watch how;
    how.for_key_wait = true;
    how.last_output = output;
    return run(arguments, folder, how);
}

program_run run_tolvane_with_input(const std::vector<std::string>& arguments, const fs::path& folder,
                                   const std::string& input)
{
    run_watch how;
    how.with_input = true;
    how.input = input;
    return run(arguments, folder, how);
}

program_run run_tolvane_unheard(const std::vector<std::string>& arguments, const fs::path& folder)
{
    run_watch how;
    how.unheard = true;
    return run(arguments, folder, how);
}

} // namespace tolvane::testing
