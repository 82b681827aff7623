#include "platform.hpp"
#include "same_file.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvane::platform {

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
    // that cannot be told from a folder too.
    struct stat status {};
    if (fstat(fileno(dump), &status) != 0 || S_ISDIR(status.st_mode)) {
        std::fclose(dump);
        return nullptr;
    }
    return dump;
}

std::FILE* create_output(const std::string& path)
{
    return std::fopen(path.c_str(), "wb");
}

namespace {

// A file descriptor that closes itself.
struct descriptor {
    int fd;
    explicit descriptor(int opened)
        : fd{opened}
    {
    }
    descriptor(const descriptor&) = delete;
    descriptor& operator=(const descriptor&) = delete;
    ~descriptor()
    {
        if (fd >= 0)
            close(fd);
    }
};

// Reads exactly `size` bytes at `offset`; false on an error or a short file.
bool read_at(int fd, char* into, std::size_t size, off_t offset)
{
    while (size > 0) {
        const ssize_t got = pread(fd, into, size, offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        into += got;
        size -= static_cast<std::size_t>(got);
        offset += got;
    }
    return true;
}

// Reads `fd` from its start, a piece at a time, without moving its place.
auto reader_of(int fd)
{
    return [fd, at = off_t{0}](char* into, std::size_t count) mutable {
        const bool read = read_at(fd, into, count, at);
        at += static_cast<off_t>(count);
        return read;
    };
}

} // namespace

bool may_be_same_file(const std::string& path, std::FILE* stream)
{
    struct stat named {};
    struct stat open {};
    if (stat(path.c_str(), &named) != 0)
        return errno != ENOENT; // a name that leads nowhere is a new file
    if (S_ISCHR(named.st_mode))
        return false;
    const int fd = fileno(stream);
    if (fstat(fd, &open) != 0)
        return true;
    if (named.st_dev == open.st_dev && named.st_ino == open.st_ino)
        return true;
    // Two device nodes of one disk are two inodes with one device number.
    if (S_ISBLK(named.st_mode) || S_ISBLK(open.st_mode))
        return S_ISBLK(named.st_mode) && S_ISBLK(open.st_mode) && named.st_rdev == open.st_rdev;
    if (!S_ISREG(named.st_mode) || !S_ISREG(open.st_mode) || named.st_size != open.st_size)
        return false;
    // One file may show under two device numbers, or two inode numbers: the
    // lower file of an overlay and the overlay's own, a file and its view
    // through FUSE. What it holds tells, where it holds anything: an output
    // that holds the open file's bytes is taken for it.
    if (open.st_size > 0) {
        const descriptor named_file{::open(path.c_str(), O_RDONLY)};
        return hold_the_same_bytes(static_cast<std::uint64_t>(open.st_size), reader_of(named_file.fd), reader_of(fd));
    }
    return shows_the_probe(
        [&] { return pwrite(fd, probe.data(), probe.size(), 0) == static_cast<ssize_t>(probe.size()); },
        [&] { return stat(path.c_str(), &named) == 0 ? std::int64_t{named.st_size} : std::int64_t{-1}; },
        [&](char* into, std::size_t count) {
            const descriptor named_file{::open(path.c_str(), O_RDONLY)};
            return read_at(named_file.fd, into, count, 0);
        },
        [&] { return ftruncate(fd, 0) == 0; });
}

void write_out(std::string_view text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
}

} // namespace tolvane::platform
