#include "guard/linux/devices.hpp"
#include "guard/linux/layers.hpp"
#include "guard/linux/mounts.hpp"
#include "guard/linux/sys.hpp"

#include <climits>
#include <cstdio>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <linux/btrfs.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace tolvane::platform {

namespace {

// A loop device open as `fd`: what it holds, as the device itself tells it.
// The name /sys gives its file is looked at only to learn where the file's
// bytes lie, as its numbers do not tell it (btrfs and overlays number a file
// otherwise than their mounts): where the name still leads to that very
// file, the mount that shows it, and through FUSE the file it shows; where
// it no longer does (the file deleted or renamed since), the mount of the
// folder it was in, which is the file's as long as it has a name at all;
// but a file seen through a layer, so lost, cannot be followed to the file
// beneath, and is unknown. So a name may only add to what the dump lies on,
// never take from it.
void add_loop_backing(storage& held, int fd, dev_t loop, following how)
{
    loop_info64 info{};
    if (ioctl(fd, LOOP_GET_STATUS64, &info) != 0)
        return;
    if (info.lo_rdevice != 0) {
        // A loop over another block device.
        held.add({piece::device, static_cast<dev_t>(info.lo_rdevice), 0});
        return;
    }
    const piece backing{piece::file, static_cast<dev_t>(info.lo_device), static_cast<ino_t>(info.lo_inode)};
    held.add(backing);
    char path[64];
    block_path(path, loop, "/loop/backing_file");
    char name[PATH_MAX];
    const bool named_yet = read_line(path, name, sizeof name);
    const descriptor named{named_yet ? ::open(name, O_PATH | O_CLOEXEC) : -1};
    struct stat file {};
    unsigned mount_id = 0;
    if (named.fd < 0 || fstat(named.fd, &file) != 0 || file.st_dev != backing.dev || file.st_ino != backing.ino) {
        // A file of a layer is followed to what it shows by its name alone.
        if (shown_by_a_layer(held, backing.dev))
            held.unknown = true;
        if (char* slash = named_yet ? std::strrchr(name, '/') : nullptr;
            slash != nullptr && how == following::beneath) {
            slash[slash == name ? 1 : 0] = '\0';
            add_folder(held, name);
        }
        return;
    }
    if (how == following::beneath && mount_of(named.fd, mount_id))
        held.add({piece::mount, backing.dev, static_cast<ino_t>(mount_id)});
    add_shown_files_at(held, name, how);
}

} // namespace

void add_beneath_device(storage& held, dev_t device, int fd, following how)
{
    char path[64];
    dev_t below{};
    block_path(path, device, "/partition");
    if (access(path, F_OK) == 0) {
        block_path(path, device, "/../dev");
        if (device_number_in(path, below))
            held.add({piece::device, below, 0});
    }
    block_path(path, device, "/slaves");
    char base[64];
    block_path(base, device, "");
    if (DIR* slaves = opendir(path)) {
        while (const dirent* entry = readdir(slaves)) {
            char slave[PATH_MAX];
            if (entry->d_name[0] != '.'
                && std::snprintf(slave, sizeof slave, "%s/slaves/%s/dev", base, entry->d_name)
                    < static_cast<int>(sizeof slave)
                && device_number_in(slave, below))
                held.add({piece::device, below, 0});
        }
        closedir(slaves);
    }
    block_path(path, device, "/loop");
    if (access(path, F_OK) != 0)
        return;
    const descriptor opened{fd >= 0 ? -1 : open_device(device)};
    if (fd >= 0 || opened.fd >= 0) {
        add_loop_backing(held, fd >= 0 ? fd : opened.fd, device, how);
        return;
    }
    // No node of the device to ask: its file as /sys names it, as far as
    // that name still leads to a file.
    block_path(path, device, "/loop/backing_file");
    char name[PATH_MAX];
    if (read_line(path, name, sizeof name))
        add_file_at(held, name, how);
}

bool add_volume_devices(storage& held, int fd, dev_t file_system)
{
    constexpr long btrfs_magic = 0x9123683E;
    struct statfs about {};
    btrfs_ioctl_fs_info_args volume{};
    if (fstatfs(fd, &about) != 0 || about.f_type != btrfs_magic || ioctl(fd, BTRFS_IOC_FS_INFO, &volume) != 0)
        return false;
    char name[2 * BTRFS_FSID_SIZE + 5];
    char* at = name;
    for (int byte = 0; byte < BTRFS_FSID_SIZE; ++byte) {
        if (byte == 4 || byte == 6 || byte == 8 || byte == 10)
            *at++ = '-';
        at += std::snprintf(at, 3, "%02x", volume.fsid[byte]);
    }
    const std::vector<dev_t> devices = devices_of_volume(name);
    if (devices.empty())
        return false;
    for (const dev_t device : devices)
        held.add({piece::device, device, 0});
    held.add({piece::volume, file_system, 0});
    return true;
}

} // namespace tolvane::platform
