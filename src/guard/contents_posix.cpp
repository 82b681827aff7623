#include "guard/contents.hpp"
#include "file_guard.hpp"
#include "guard/storage.hpp"
#include "same_file.hpp"

#include <cerrno>
#include <csignal>
#include <cstdint>

#include <fcntl.h>
#include <unistd.h>

namespace tolvane::platform {

namespace {

// Reads exactly `size` bytes at `offset`; false on an error or a short file.
bool read_at(int fd, char* into, std::size_t size, std::uint64_t offset)
{
    while (size > 0) {
        const ssize_t got = pread(fd, into, size, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        into += got;
        size -= static_cast<std::size_t>(got);
        offset += static_cast<std::uint64_t>(got);
    }
    return true;
}

// An open file as the comparison of contents sees it. A descriptor open only
// for writing is read through a second one, where the system gives one;
// elsewhere it cannot be read.
struct open_file {
    int fd;
    descriptor for_reading{-1};

    explicit open_file(int opened)
        : fd{opened}
    {
    }
    std::uint64_t size() const { return facts_of(fd).size; }
    bool read(char* into, std::size_t count, std::uint64_t at)
    {
        int from = fd;
        if ((fcntl(fd, F_GETFL) & O_ACCMODE) == O_WRONLY) {
            if (for_reading.fd < 0)
                for_reading.fd = reopen_for_reading(fd);
            from = for_reading.fd;
        }
        return from >= 0 && read_at(from, into, count, at);
    }
};

// The output being decided: open for writing, not emptied yet.
struct output_file : open_file {
    using open_file::open_file;
    std::size_t write_probe()
    {
        const ssize_t written = pwrite(fd, probe.data(), probe.size(), 0);
        return written > 0 ? static_cast<std::size_t>(written) : 0;
    }
    bool empty() { return ftruncate(fd, 0) == 0; }
};

// While the probe may stand in an output, the run is not ended by the
// signals that a user or the system sends to end it; they take effect once
// the probe is taken away again.
struct signals_held {
    sigset_t before{};
    signals_held()
    {
        sigset_t ending{};
        sigemptyset(&ending);
        for (int signal : ending_signals)
            sigaddset(&ending, signal);
        sigprocmask(SIG_BLOCK, &ending, &before);
    }
    signals_held(const signals_held&) = delete;
    signals_held& operator=(const signals_held&) = delete;
    ~signals_held() { sigprocmask(SIG_SETMASK, &before, nullptr); }
};

} // namespace

bool holds_the_open_file(int open_fd, int output_fd)
{
    const signals_held held;
    return is_the_open_file(open_file{open_fd}, output_file{output_fd});
}

} // namespace tolvane::platform
