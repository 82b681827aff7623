/*
 * Builds an open file's first pieces from fstat's numbers and keeps pieces as a list without
 * repeats, found by linear search.
 */
#include "guard/storage.hpp"

#include <algorithm>

#include <sys/stat.h>

namespace tolvane::platform {

file_facts stat_facts(int fd)
{
    struct stat status {};
    // On failure the facts are value-initialized, so their first field is false.
    if (fstat(fd, &status) != 0)
        return {};
    return {true,           status.st_dev,  status.st_ino,
            status.st_mode, status.st_rdev, static_cast<std::uint64_t>(status.st_size)};
}

storage storage_itself(const file_facts& file)
{
    storage held;
    // Anything neither block device, regular file nor folder, such as a pipe, gives no pieces.
    if (S_ISBLK(file.mode))
        held.add({piece::device, file.rdev, 0});
    else if (S_ISREG(file.mode) || S_ISDIR(file.mode))
        held.add({piece::file, file.dev, file.ino});
    return held;
}

bool storage::add(const piece& found)
{
    if (std::find(pieces.begin(), pieces.end(), found) != pieces.end())
        return false;
    pieces.push_back(found);
    return true;
}

bool storage::meets(const storage& other) const
{
    // In doubt, two storages count as one.
    if (unknown || other.unknown)
        return true;
    return std::any_of(pieces.begin(), pieces.end(), [&](const piece& mine) {
        return (mine.kind == piece::file || mine.kind == piece::device)
            && std::find(other.pieces.begin(), other.pieces.end(), mine) != other.pieces.end();
    });
}

} // namespace tolvane::platform
