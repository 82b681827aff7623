/*
 * Reads what /sys and /dev tell of block devices by number. read_line underlies device_number_in,
 * which devices_of_volume calls for each entry of a btrfs volume's devices folder. block_path
 * builds the /sys/dev/block folder that is_block_device and open_device use. open_device tries the
 * /dev/block link, then the DEVNAME in uevent, and keeps only a node that is the very device asked
 * for.
 */
#include "guard/linux/sys.hpp"
#include "file_guard.hpp"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace tolvane::platform {

bool read_line(const char* path, char* into, std::size_t size)
{
    const descriptor file{::open(path, O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0)
        return false;
    // One read of at most `size - 1` bytes keeps room for the NUL; longer text is cut.
    const ssize_t got = ::read(file.fd, into, size - 1);
    if (got <= 0)
        return false;
    auto end = static_cast<std::size_t>(got);
    // "8:1\n" becomes "8:1".
    while (end > 0 && into[end - 1] == '\n')
        --end;
    into[end] = '\0';
    return true;
}

void block_path(char (&into)[64], dev_t device, const char* below)
{
    // Device 8:1 with "/uevent" gives "/sys/dev/block/8:1/uevent".
    std::snprintf(into, sizeof into, "/sys/dev/block/%u:%u%s", static_cast<unsigned>(major(device)),
                  static_cast<unsigned>(minor(device)), below);
}

std::vector<dev_t> devices_of_volume(const char* volume)
{
    std::vector<dev_t> found;
    char path[PATH_MAX];
    // A path that would be cut gives no devices rather than the wrong folder.
    if (std::snprintf(path, sizeof path, "/sys/fs/btrfs/%s/devices", volume) >= static_cast<int>(sizeof path))
        return found;
    DIR* devices = opendir(path);
    if (devices == nullptr)
        return found;
    while (const dirent* entry = readdir(devices)) {
        char number[PATH_MAX];
        dev_t named{};
        // Names starting with '.' are skipped; an entry whose dev file is missing or unreadable is
        // left out.
        if (entry->d_name[0] != '.'
            && std::snprintf(number, sizeof number, "%s/%s/dev", path, entry->d_name) < static_cast<int>(sizeof number)
            && device_number_in(number, named))
            found.push_back(named);
    }
    closedir(devices);
    return found;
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

bool is_block_device(dev_t device)
{
    char path[64];
    block_path(path, device, "");
    // /sys/dev/block holds only block devices' numbers.
    return access(path, F_OK) == 0;
}

int open_device(dev_t device, int flags)
{
    char path[PATH_MAX];
    std::snprintf(path, sizeof path, "/dev/block/%u:%u", static_cast<unsigned>(major(device)),
                  static_cast<unsigned>(minor(device)));
    int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | flags);
    if (fd < 0) {
        char event[64];
        block_path(event, device, "/uevent");
        std::FILE* about = std::fopen(event, "re");
        if (about != nullptr) {
            char line[256];
            char name[200];
            while (fd < 0 && std::fgets(line, sizeof line, about) != nullptr) {
                // A name holding ".." is refused, so the path cannot climb out of /dev; at most
                // 199 characters are taken.
                if (std::sscanf(line, "DEVNAME=%199s", name) == 1 && std::strstr(name, "..") == nullptr) {
                    std::snprintf(path, sizeof path, "/dev/%s", name);
                    fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | flags);
                }
            }
            std::fclose(about);
        }
    }
    // Saved before fstat and close can change errno.
    const int failure = errno;
    struct stat opened {};
    // Whatever opened must be a block device with exactly this number; anything else is closed.
    if (fd >= 0 && (fstat(fd, &opened) != 0 || !S_ISBLK(opened.st_mode) || opened.st_rdev != device)) {
        close(fd);
        fd = -1;
    }
    // Zero on success, so callers can rely on errno only after -1.
    errno = fd < 0 ? failure : 0;
    return fd;
}

} // namespace tolvane::platform
