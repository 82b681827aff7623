// The guard that keeps an output from destroying the dump, or the memory
// file: whether an output just opened leads, by any road, to a file that is
// already open. Decided on what the system says of the two open files,
// never on their names. The platform layer asks it before it empties an
// output.
#pragma once

#include <csignal>
#include <cstdint>
#include <utility>

#include <sys/types.h>
#include <unistd.h>

namespace tolvane::platform {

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

// The signals a user or the system sends to end a run: Ctrl+C, a
// termination, a closed terminal, a quit.
inline constexpr int ending_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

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
// heard of a file (FUSE, NFS) is asked again, where the system allows it.
file_facts facts_of(int fd);

// Whether writing the output open as `output_fd` (open for writing, not
// emptied yet) could change the file open as `open_fd`, or writing that file
// the output: the same file under another name, a device that holds it or
// that it holds (a partition and its disk, a loop device and its file, the
// devices beneath a file system), a view of it through FUSE, or one file
// that shows under two numbers, told by what the two hold. What cannot be
// told apart counts as one file; a character device such as /dev/null never
// does: it may well take both outputs.
bool leads_to_open_file(int open_fd, int output_fd);

// Whether the output open as `output_fd` (open for writing, not emptied yet)
// is storage that the system holds for what it has mounted or built on it:
// a block device that a file system, a btrfs volume, a journal or log, md or
// dm holds, or the file behind a loop device so held. Writing it would
// destroy what is mounted, whoever's dump this is. Where the system does
// not tell, it is not.
bool is_held_storage(int output_fd);

} // namespace tolvane::platform
