#include "platform.hpp"
#include "same_file.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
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

namespace {

// A file descriptor that closes itself, unless it is given away.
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
    int release() { return std::exchange(fd, -1); }
};

// What tells an open file from another: its numbers, its kind and its size.
struct file_facts {
    bool known;
    dev_t dev;
    ino_t ino;
    mode_t mode;
    dev_t rdev; // of a device
    std::uint64_t size;
};

// The facts of an open file, fresh: a file system that keeps what it last
// heard of a file (FUSE, NFS) is asked again.
file_facts facts_of(int fd)
{
#ifdef STATX_BASIC_STATS
    struct statx fresh {};
    if (statx(fd, "", AT_EMPTY_PATH | AT_STATX_FORCE_SYNC, STATX_TYPE | STATX_MODE | STATX_INO | STATX_SIZE, &fresh)
        == 0)
        return {true,
                makedev(fresh.stx_dev_major, fresh.stx_dev_minor),
                static_cast<ino_t>(fresh.stx_ino),
                static_cast<mode_t>(fresh.stx_mode),
                makedev(fresh.stx_rdev_major, fresh.stx_rdev_minor),
                fresh.stx_size};
    if (errno != ENOSYS && errno != EINVAL)
        return {};
#endif
    struct stat status {};
    if (fstat(fd, &status) != 0)
        return {};
    return {true,           status.st_dev,  status.st_ino,
            status.st_mode, status.st_rdev, static_cast<std::uint64_t>(status.st_size)};
}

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
// for writing is read through a second one, opened on the very file it has
// open (never by its name, which may lead elsewhere by now); where the system
// offers no such way, the file cannot be read.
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
            if (for_reading.fd < 0) {
                char itself[64];
                std::snprintf(itself, sizeof itself, "/proc/self/fd/%d", fd);
                for_reading.fd = ::open(itself, O_RDONLY | O_CLOEXEC | O_NOCTTY);
            }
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

// What holds the bytes of a file or a device, as far down as it goes: the
// device of a file's file system, the disk of a partition, the devices of a
// mapping or an array, the file behind a loop device, and what holds those.
// Linux tells it in /sys/dev/block; elsewhere, or without /sys, nothing is
// known beneath a file but its file system.
struct storage {
    dev_t devices[16];
    std::size_t device_count = 0;
    struct file_id {
        dev_t dev;
        ino_t ino;
    } files[8];
    std::size_t file_count = 0;

    bool holds_device(dev_t device) const
    {
        return std::find(devices, devices + device_count, device) != devices + device_count;
    }
    bool holds_file(dev_t dev, ino_t ino) const
    {
        return std::any_of(files, files + file_count, [&](const file_id& f) { return f.dev == dev && f.ino == ino; });
    }
};

// Reads a short text file of /sys, without its line end; false when there is none.
bool read_line(const char* path, char* into, std::size_t size)
{
    const descriptor file{::open(path, O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0)
        return false;
    const ssize_t got = ::read(file.fd, into, size - 1);
    if (got <= 0)
        return false;
    auto end = static_cast<std::size_t>(got);
    while (end > 0 && (into[end - 1] == '\n' || into[end - 1] == ' '))
        --end;
    into[end] = '\0';
    return true;
}

bool device_number_in(const char* path, dev_t& device)
{
    char text[32];
    unsigned major_number = 0;
    unsigned minor_number = 0;
    if (!read_line(path, text, sizeof text) || std::sscanf(text, "%u:%u", &major_number, &minor_number) != 2)
        return false;
    device = makedev(major_number, minor_number);
    return true;
}

void add_beneath(storage& held, dev_t device, int depth);

void add_device(storage& held, dev_t device, int depth)
{
    if (held.holds_device(device) || held.device_count == std::size(held.devices))
        return;
    held.devices[held.device_count++] = device;
    add_beneath(held, device, depth + 1);
}

void add_beneath(storage& held, dev_t device, int depth)
{
    if (depth > 8)
        return;
    char base[64];
    std::snprintf(base, sizeof base, "/sys/dev/block/%u:%u", static_cast<unsigned>(major(device)),
                  static_cast<unsigned>(minor(device)));
    char path[PATH_MAX];
    dev_t below{};
    // A partition lies on its disk.
    std::snprintf(path, sizeof path, "%s/partition", base);
    if (access(path, F_OK) == 0) {
        std::snprintf(path, sizeof path, "%s/../dev", base);
        if (device_number_in(path, below))
            add_device(held, below, depth);
    }
    // A mapping or an array lies on its devices.
    std::snprintf(path, sizeof path, "%s/slaves", base);
    if (DIR* slaves = opendir(path)) {
        while (const dirent* entry = readdir(slaves)) {
            if (entry->d_name[0] == '.')
                continue;
            char slave[PATH_MAX];
            if (std::snprintf(slave, sizeof slave, "%s/slaves/%s/dev", base, entry->d_name)
                    < static_cast<int>(sizeof slave)
                && device_number_in(slave, below))
                add_device(held, below, depth);
        }
        closedir(slaves);
    }
    // A loop device lies in its file, which lies on its file system.
    std::snprintf(path, sizeof path, "%s/loop/backing_file", base);
    char backing[PATH_MAX];
    struct stat file {};
    if (read_line(path, backing, sizeof backing) && stat(backing, &file) == 0) {
        if (held.file_count < std::size(held.files))
            held.files[held.file_count++] = {file.st_dev, file.st_ino};
        add_device(held, file.st_dev, depth);
    }
}

storage storage_beneath(const file_facts& file)
{
    storage held;
    if (S_ISREG(file.mode) || S_ISDIR(file.mode))
        add_device(held, file.dev, 0);
    else if (S_ISBLK(file.mode))
        add_beneath(held, file.rdev, 0);
    return held;
}

// Whether one of two files holds the other's bytes: a block device that
// holds a file's file system, or the file behind it as a loop device, or a
// disk and its partition.
bool one_holds_the_other(const file_facts& a, const file_facts& b)
{
    const auto holds = [](const storage& beneath, const file_facts& file) {
        return (S_ISBLK(file.mode) && beneath.holds_device(file.rdev))
            || (S_ISREG(file.mode) && beneath.holds_file(file.dev, file.ino));
    };
    return holds(storage_beneath(a), b) || holds(storage_beneath(b), a);
}

// Whether the output just opened is the file already open, by any road: the
// same file under another name, a device that holds it or that it holds, or
// one file that shows under two numbers. What cannot be told apart counts as
// the same; a character device such as /dev/null never does: it may well
// take both outputs.
bool is_one_file(int open_fd, int output_fd)
{
    const file_facts open = facts_of(open_fd);
    const file_facts output = facts_of(output_fd);
    if (!open.known || !output.known)
        return true;
    if (S_ISCHR(output.mode))
        return false;
    if (open.dev == output.dev && open.ino == output.ino)
        return true;
    if (S_ISBLK(open.mode) && S_ISBLK(output.mode) && open.rdev == output.rdev)
        return true;
    if (one_holds_the_other(open, output))
        return true;
    if (!S_ISREG(open.mode) || !S_ISREG(output.mode))
        return false;
    return is_the_open_file(open_file{open_fd}, output_file{output_fd});
}

} // namespace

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
    // decided on, and only a file that is none of the open ones is emptied.
    // Whatever the name leads to by then changes nothing.
    descriptor output{::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666)};
    if (output.fd < 0)
        return nullptr;
    for (std::FILE* open : open_files) {
        if (is_one_file(fileno(open), output.fd))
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
