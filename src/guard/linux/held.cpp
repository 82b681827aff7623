// Storage the kernel holds: where it can, the kernel says so itself, as a
// block device that something holds does not open exclusively (O_EXCL
// gives EBUSY), which is how mkfs and wipefs refuse a device in use,
// however deep the stacking. A user who may not open the device is told by
// /sys (what holds it) and the mount table (what is mounted from it).
#include "file_guard.hpp"
#include "guard/linux/mounts.hpp"
#include "guard/linux/sys.hpp"
#include "guard/storage.hpp"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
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
    return has_holders(device) || is_mounted(device);
}

// Whether the regular file of `file` is the file behind a held loop device,
// as each loop device tells what it holds itself, or, where this user may
// not ask it, as the name /sys gives its file still leads there.
bool backs_a_held_loop(const file_facts& file)
{
    DIR* blocks = opendir("/sys/block");
    if (blocks == nullptr)
        return false;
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
        loop_info64 info{};
        if (opened.fd >= 0 && ioctl(opened.fd, LOOP_GET_STATUS64, &info) == 0) {
            held = info.lo_rdevice == 0 && static_cast<dev_t>(info.lo_device) == file.dev
                && static_cast<ino_t>(info.lo_inode) == file.ino && device_is_held(loop, opened.fd);
            continue;
        }
        char name[PATH_MAX];
        struct stat named {};
        std::snprintf(path, sizeof path, "/sys/block/%s/loop/backing_file", entry->d_name);
        held = read_line(path, name, sizeof name) && stat(name, &named) == 0 && named.st_dev == file.dev
            && named.st_ino == file.ino && device_is_held(loop, -1);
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
    return S_ISREG(output.mode) && backs_a_held_loop(output);
}

} // namespace tolvane::platform
