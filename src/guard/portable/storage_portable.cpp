// What any POSIX system tells of an open file's storage: the file, and the
// device of its file system.
#include "guard/storage.hpp"

#include <sys/stat.h>

namespace tolvane::platform {

file_facts facts_of(int fd)
{
    struct stat status {};
    if (fstat(fd, &status) != 0)
        return {};
    return {true,           status.st_dev,  status.st_ino,
            status.st_mode, status.st_rdev, static_cast<std::uint64_t>(status.st_size)};
}

int reopen_for_reading(int)
{
    return -1;
}

storage storage_of(int, const file_facts& file, following how)
{
    storage held;
    if (S_ISBLK(file.mode)) {
        held.add({piece::device, file.rdev, 0});
    } else if (S_ISREG(file.mode) || S_ISDIR(file.mode)) {
        held.add({piece::file, file.dev, file.ino});
        if (how == following::beneath)
            held.add({piece::device, file.dev, 0});
    }
    return held;
}

} // namespace tolvane::platform

namespace tolvane::platform {

// What holds a device is not told here.
bool is_held_storage(int)
{
    return false;
}

} // namespace tolvane::platform
