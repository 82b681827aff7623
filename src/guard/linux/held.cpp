// Storage the kernel holds: where it can, the kernel says so itself, as a
// block device that something holds does not open exclusively (O_EXCL
// gives EBUSY), which is how mkfs and wipefs refuse a device in use,
// however deep the stacking. A user who may not open the device is told by
// /sys (what holds it, the devices of each btrfs volume) and the mount
// table (what is mounted from it).
#include "file_guard.hpp"
#include "guard/linux/devices.hpp"
#include "guard/linux/mounts.hpp"
#include "guard/linux/sys.hpp"
#include "guard/storage.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvane::platform {

namespace {

// Whether anything in /sys holds the device: a mapping, an array, a loop.
bool has_holders(dev_t device)
{
    char path[64];
    block_path(path, device, "/holders");
    DIR* holders = opendir(path);
    if (holders == nullptr)
        return false;
    bool held = false;
    while (const dirent* entry = readdir(holders))
        held = held || entry->d_name[0] != '.';
    closedir(holders);
    return held;
}

// Whether the mount table names the device as what a mount lies on.
bool is_mounted(dev_t device)
{
    storage ignored;
    bool mounted = false;
    each_mount(
        ignored, [&](unsigned, dev_t) { return true; },
        [&](const mount_line& mount) {
            struct stat source {};
            mounted = mounted || mount.device == device
                || (mount.source[0] == '/' && stat(mount.source, &source) == 0 && S_ISBLK(source.st_mode)
                    && source.st_rdev == device);
        });
    return mounted;
}

// Whether a btrfs volume the kernel has put together lies on the device, as
// the volume names its devices itself in /sys: the mount table names only
// the one it was mounted by.
bool in_a_volume(dev_t device)
{
    DIR* volumes = opendir("/sys/fs/btrfs");
    if (volumes == nullptr)
        return false;
    bool found = false;
    while (const dirent* volume = readdir(volumes)) {
        if (found || volume->d_name[0] == '.')
            continue;
        const std::vector<dev_t> devices = devices_of_volume(volume->d_name);
        found = std::find(devices.begin(), devices.end(), device) != devices.end();
    }
    closedir(volumes);
    return found;
}

// Whether the block device is held: asked of the kernel through `fd`, a
// descriptor of it, or a node of its own; told by /sys and the mount table
// where neither opens.
bool device_is_held(dev_t device, int fd)
{
    if (fd >= 0) {
        const descriptor exclusive{reopen_for_reading(fd, O_EXCL)};
        if (exclusive.fd >= 0)
            return false;
        if (errno == EBUSY)
            return true;
    }
    const descriptor exclusive{open_device(device, O_EXCL)};
    if (exclusive.fd >= 0)
        return false;
    if (errno == EBUSY)
        return true;
    return has_holders(device) || in_a_volume(device) || is_mounted(device);
}

// Whether writing the regular file open as `fd` changes the file behind a
// held loop device: what the write goes to (through overlays and views
// through FUSE, the file beneath) against what each loop device holds, as
// it tells itself (or, where this user may not ask it, as the name /sys
// gives its file still leads there), seen through its layers the same way.
bool backs_a_held_loop(int fd, const file_facts& file)
{
    DIR* blocks = opendir("/sys/block");
    if (blocks == nullptr)
        return false;
    const storage written = storage_of(fd, file, following::writes);
    bool held = false;
    while (const dirent* entry = readdir(blocks)) {
        if (held || std::strncmp(entry->d_name, "loop", 4) != 0)
            continue;
        char path[PATH_MAX];
        dev_t loop{};
        std::snprintf(path, sizeof path, "/sys/block/%s/dev", entry->d_name);
        if (!device_number_in(path, loop))
            continue;
        const descriptor opened{open_device(loop)};
        storage backing;
        add_beneath_device(backing, loop, opened.fd, following::beneath);
        // A loop whose file cannot be followed is held against the dump
        // alone, where it may lie beneath it: here it would hold every
        // output of the machine.
        backing.unknown = false;
        held = written.meets(backing) && device_is_held(loop, opened.fd);
    }
    closedir(blocks);
    return held;
}

} // namespace

bool is_held_storage(int output_fd)
{
    const file_facts output = facts_of(output_fd);
    if (S_ISBLK(output.mode))
        return device_is_held(output.rdev, output_fd);
    try {
        return S_ISREG(output.mode) && backs_a_held_loop(output_fd, output);
    } catch (const std::bad_alloc&) {
        // Storage that could not be followed for want of memory may be held.
        return true;
    }
}

} // namespace tolvane::platform
