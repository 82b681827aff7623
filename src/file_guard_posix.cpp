// The guard on the POSIX systems. Two open files are one storage when
// writing one could change the other: what writing the output changes (the
// file, the file a view through FUSE shows, a device and whatever it writes
// through to) is held against what the open file's bytes lie on (the file,
// its file system's devices, and whatever lies beneath those), both ways.
// Both are found from what the system says of the open files and of the
// devices and mounts beneath them, never from a name alone
// (guard/storage.hpp, and what each system tells in guard/linux/ and
// guard/portable/). Where the system gives one file two numbers, what the
// two hold decides (guard/contents.hpp).
#include "file_guard.hpp"
#include "guard/contents.hpp"
#include "guard/storage.hpp"

#include <new>

#include <sys/stat.h>

namespace tolvane::platform {

namespace {

// Whether writing the first file could change the second.
bool writes_into(int writer_fd, const file_facts& writer, int written_fd, const file_facts& written)
{
    return storage_of(writer_fd, writer, following::writes).meets(storage_of(written_fd, written, following::beneath));
}

} // namespace

bool leads_to_open_file(int open_fd, int output_fd)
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
    try {
        if (writes_into(output_fd, output, open_fd, open) || writes_into(open_fd, open, output_fd, output))
            return true;
    } catch (const std::bad_alloc&) {
        // Storage that could not be followed for want of memory is not told
        // apart from the open file's.
        return true;
    }
    if (!S_ISREG(open.mode) || !S_ISREG(output.mode))
        return false;
    return holds_the_open_file(open_fd, output_fd);
}

} // namespace tolvane::platform
