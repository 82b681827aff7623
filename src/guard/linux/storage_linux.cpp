// What Linux tells of an open file's storage: statx, /sys, the mount table,
// the loop devices' own word and what views through FUSE show.
#include "guard/linux/devices.hpp"
#include "guard/linux/layers.hpp"
#include "guard/linux/mounts.hpp"
#include "guard/linux/sys.hpp"
#include "guard/storage.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace tolvane::platform {

// statx with AT_STATX_FORCE_SYNC asks for numbers current with the file system; where statx is
// missing (ENOSYS) or refuses the flags (EINVAL) fstat is used, and any other error gives empty
// facts.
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
    return stat_facts(fd);
}

// Going through /proc/self/fd reaches the file the descriptor has open, not what its name leads to
// now; O_NOCTTY keeps a terminal from becoming this process's controlling one.
int reopen_for_reading(int fd, int flags)
{
    char itself[64];
    std::snprintf(itself, sizeof itself, "/proc/self/fd/%d", fd);
    return ::open(itself, O_RDONLY | O_CLOEXEC | O_NOCTTY | flags);
}

namespace {

// Follows each piece found down to what it lies on, or writes through to,
// until nothing new is found. `fd` is the open file's, for the device it
// may be.
void follow(storage& held, following how, int fd)
{
    // Indexed, not iterated, because add pushes onto `pieces` inside the loop and may move it;
    // `found` is a copy for the same reason. New pieces are visited later in the same loop, which
    // ends because add refuses repeats.
    for (std::size_t at = 0; at < held.pieces.size(); ++at) {
        const piece found = held.pieces[at];
        switch (found.kind) {
        case piece::file:
            // Under `writes`, a file leads to nothing further here.
            if (how == following::beneath)
                held.add({piece::file_system, found.dev, 0});
            break;
        case piece::device:
            // Only the first piece can be the open file's own device, so only it gets `fd`.
            add_beneath_device(held, found.dev, at == 0 ? fd : -1, how);
            break;
        case piece::volume:
            break;
        case piece::file_system:
            // A file system already named as a volume has its devices added from its own word, so
            // the mount table is not read for it.
            if (std::find(held.pieces.begin(), held.pieces.end(), piece{piece::volume, found.dev, 0})
                != held.pieces.end())
                break;
            if (is_block_device(found.dev)) {
                held.add({piece::device, found.dev, 0});
                break;
            }
            // Otherwise every mount table line with this device number says what lies beneath.
            each_mount(
                held, [&](unsigned, dev_t device) { return device == found.dev; },
                [&](mount_line& mount) { add_beneath_mount(held, mount); });
            break;
        case piece::mount:
            // For a mount piece, `ino` holds the mount's number in the table.
            each_mount(
                held, [&](unsigned id, dev_t) { return id == found.ino; },
                [&](mount_line& mount) {
                    held.add({piece::file_system, mount.device, 0});
                    add_beneath_mount(held, mount);
                });
            break;
        }
    }
}

} // namespace

storage storage_of(int fd, const file_facts& file, following how)
{
    storage held = storage_itself(file);
    // A block device is followed from its device piece alone; empty pieces mean a file of no kind
    // that is followed.
    if (!S_ISBLK(file.mode) && !held.pieces.empty()) {
        add_shown_files_of(held, fd, how);
        unsigned mount_id = 0;
        // The mount is looked up and added only when add_volume_devices returns false.
        if (how == following::beneath && !add_volume_devices(held, fd, file.dev) && mount_of(fd, mount_id))
            held.add({piece::mount, file.dev, static_cast<ino_t>(mount_id)});
    }
    follow(held, how, fd);
    return held;
}

} // namespace tolvane::platform
