// What any POSIX system tells of an open file's storage: the file, and the
// device of its file system.
#include "guard/storage.hpp"

#include <sys/stat.h>

namespace tolvane::platform {

file_facts facts_of(int fd)
{
    return stat_facts(fd);
}

int reopen_for_reading(int, int)
{
    return -1;
}

storage storage_of(int, const file_facts& file, following how)
{
    storage held = storage_itself(file);
    if (!S_ISBLK(file.mode) && !held.pieces.empty() && how == following::beneath)
        held.add({piece::device, file.dev, 0});
    return held;
}

// What holds a device is not told here.
bool is_held_storage(int)
{
    return false;
}

} // namespace tolvane::platform
