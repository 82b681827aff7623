#include "file_guard.hpp"
#include "platform.hpp"

#include <csignal>
#include <cstdio>
#include <iterator>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvane::platform {

namespace {

// The outputs a signal that ends the run must cut back first, as the
// handler finds them: a descriptor of -1 is none.
struct cut_point {
    volatile std::sig_atomic_t fd = -1;
    const std::atomic<std::uint64_t>* volatile whole = nullptr;
};
cut_point cut_points[2];

struct sigaction ending_actions[std::size(ending_signals)];
bool ending_caught[std::size(ending_signals)];

// A handler may read only what is read in one step.
static_assert(std::atomic<std::uint64_t>::is_always_lock_free);

// Cuts each output that is a file back to what has been written of it in
// full, and ends the run by the same signal, with its own default action
// (a quit still leaves its core, where the system keeps one). Everything it
// calls may be called from a handler.
extern "C" void cut_back_and_end(int signal)
{
    for (const cut_point& point : cut_points) {
        const int fd = point.fd;
        struct stat file {};
        if (fd < 0 || fstat(fd, &file) != 0 || !S_ISREG(file.st_mode))
            continue;
        const std::uint64_t whole = point.whole->load(std::memory_order_acquire);
        if (static_cast<std::uint64_t>(file.st_size) > whole) {
            const int cut = ftruncate(fd, static_cast<off_t>(whole));
            static_cast<void>(cut);
        }
    }
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    raise(signal);
    sigset_t ending{};
    sigemptyset(&ending);
    sigaddset(&ending, signal);
    sigprocmask(SIG_UNBLOCK, &ending, nullptr);
}

} // namespace

void cut_back_when_ended(output_in_progress mem, output_in_progress coe)
{
    cut_points[0].whole = mem.whole;
    cut_points[0].fd = fileno(mem.stream);
    cut_points[1].whole = coe.whole;
    cut_points[1].fd = fileno(coe.stream);
    struct sigaction action {};
    action.sa_handler = cut_back_and_end;
    sigemptyset(&action.sa_mask);
    for (int signal : ending_signals)
        sigaddset(&action.sa_mask, signal);
    for (std::size_t at = 0; at < std::size(ending_signals); ++at) {
        // A signal this run was started to ignore stays ignored, as a run
        // in the background of a shell ignores Ctrl+C.
        ending_caught[at] = sigaction(ending_signals[at], nullptr, &ending_actions[at]) == 0
            && ending_actions[at].sa_handler != SIG_IGN && sigaction(ending_signals[at], &action, nullptr) == 0;
    }
}

void stop_cutting_back()
{
    for (std::size_t at = 0; at < std::size(ending_signals); ++at) {
        if (ending_caught[at])
            sigaction(ending_signals[at], &ending_actions[at], nullptr);
        ending_caught[at] = false;
    }
    for (cut_point& point : cut_points)
        point.fd = -1;
}

int start(int argc, char* argv[], driver run)
{
    // Beyond a file-size limit, or to a pipe whose reader has gone, a write
    // must fail, and the run end with its message, rather than a signal
    // killing the program half-way.
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    return run(std::vector<std::string>(argv, argv + argc));
}

std::FILE* open_dump(const std::string& path)
{
    std::FILE* dump = std::fopen(path.c_str(), "rb");
    if (dump == nullptr)
        return nullptr;
    // A folder opens here but cannot be read; refuse it at once, and a dump
    // that cannot be told from a folder too. Asking afresh also tells a file
    // system that keeps what it last heard of a file (a view through FUSE of
    // a dump just saved again) the dump's true size, so that all of it is
    // read.
    const file_facts dumped = facts_of(fileno(dump));
    if (!dumped.known || S_ISDIR(dumped.mode)) {
        std::fclose(dump);
        return nullptr;
    }
    return dump;
}

std::FILE* create_output(const std::string& path, std::initializer_list<std::FILE*> open_files)
{
    // Opened as it is, neither emptied nor created anew: what was opened is
    // decided on (file_guard.hpp), and only a file that is none of the open
    // ones is emptied. Whatever the name leads to by then changes nothing.
    descriptor output{::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666)};
    if (output.fd < 0 || is_held_storage(output.fd))
        return nullptr;
    for (std::FILE* open : open_files) {
        if (leads_to_open_file(fileno(open), output.fd))
            return nullptr;
    }
    const file_facts made = facts_of(output.fd);
    if (!made.known || (S_ISREG(made.mode) && ftruncate(output.fd, 0) != 0))
        return nullptr;
    std::FILE* stream = fdopen(output.fd, "wb");
    if (stream != nullptr)
        output.release();
    return stream;
}

void write_out(std::string_view text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
}

} // namespace tolvane::platform
