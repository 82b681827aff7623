// The guard on the POSIX systems. Two open files are one storage when
// writing one could change the other: what writing the output changes (the
// file, the file a view through FUSE shows, a device and whatever it writes
// through to) is held against what the open file's bytes lie on (the file,
// its file system's devices, and whatever lies beneath those). Both are
// found from what the system says of the open files and of the devices and
// mounts beneath them, never from a name alone. Linux says the most
// (statx, /sys, /proc, the loop devices' ioctl); elsewhere the guard knows a
// file, its file system's device and what it holds.
#include "file_guard.hpp"
#include "same_file.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__linux__) && !defined(TOLVANE_PORTABLE_GUARD)
#define TOLVANE_LINUX_GUARD 1
#include <climits>

#include <dirent.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#endif

namespace tolvane::platform {

file_facts facts_of(int fd)
{
#if defined(TOLVANE_LINUX_GUARD) && defined(STATX_BASIC_STATS)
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
    struct stat status {};
    if (fstat(fd, &status) != 0)
        return {};
    return {true,           status.st_dev,  status.st_ino,
            status.st_mode, status.st_rdev, static_cast<std::uint64_t>(status.st_size)};
}

namespace {

// --- What a file's bytes lie on, and what writing a file changes -------------

// A piece of storage: a file, a block device, a file system known by its
// device number, or by the mount that shows it. Only files and devices are
// compared; the others are steps on the way down to them.
struct piece {
    enum kind { file, device, file_system, mount } kind;
    dev_t dev; // of a file: its file system's; of a device: its own number
    ino_t ino; // of a file; of a mount: its number in the mount table
    bool operator==(const piece& other) const { return kind == other.kind && dev == other.dev && ino == other.ino; }
};

// The pieces found so far, each once, in the order found; each is then
// followed down in turn. What does not fit makes the storage unknown, and
// unknown storage cannot be told from any other.
struct storage {
    piece pieces[64];
    std::size_t count = 0;
    bool overflowed = false;

    void add(const piece& found)
    {
        if (std::find(pieces, pieces + count, found) != pieces + count)
            return;
        if (count == std::size(pieces)) {
            overflowed = true;
            return;
        }
        pieces[count++] = found;
    }
    // Whether the two share a file or a device, or either is unknown.
    bool meets(const storage& other) const
    {
        if (overflowed || other.overflowed)
            return true;
        return std::any_of(pieces, pieces + count, [&](const piece& mine) {
            return (mine.kind == piece::file || mine.kind == piece::device)
                && std::find(other.pieces, other.pieces + other.count, mine) != other.pieces + other.count;
        });
    }
};

// Whether the pieces are what a file's bytes lie on, or what writing a file
// changes: the first follows a file down to its file system and all beneath
// it; the second follows only what a write goes through to.
enum class following { beneath, writes };

#ifdef TOLVANE_LINUX_GUARD

// Reads a short text file of /sys or /proc, without its line end; false
// when there is none.
bool read_line(const char* path, char* into, std::size_t size)
{
    const descriptor file{::open(path, O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0)
        return false;
    const ssize_t got = ::read(file.fd, into, size - 1);
    if (got <= 0)
        return false;
    auto end = static_cast<std::size_t>(got);
    while (end > 0 && into[end - 1] == '\n')
        --end;
    into[end] = '\0';
    return true;
}

void block_path(char (&into)[64], dev_t device, const char* below)
{
    std::snprintf(into, sizeof into, "/sys/dev/block/%u:%u%s", static_cast<unsigned>(major(device)),
                  static_cast<unsigned>(minor(device)), below);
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
    return access(path, F_OK) == 0;
}

// --- The mount table ---------------------------------------------------------

// One line of /proc/self/mountinfo, its fields in place, unescaped.
struct mount_line {
    char text[1 << 14];
    unsigned id;
    unsigned major_number;
    unsigned minor_number;
    char* root;
    char* point;
    char* type;
    char* source;
    char* options;
};

// The mount table's fields escape blanks, tabs, line ends and backslashes
// as three octal digits.
void unescape(char* field)
{
    char* to = field;
    for (const char* from = field; *from != '\0'; ++from) {
        if (from[0] == '\\' && from[1] >= '0' && from[1] <= '3' && from[2] >= '0' && from[2] <= '7' && from[3] >= '0'
            && from[3] <= '7') {
            *to++ = static_cast<char>((from[1] - '0') * 64 + (from[2] - '0') * 8 + (from[3] - '0'));
            from += 3;
        } else {
            *to++ = *from;
        }
    }
    *to = '\0';
}

// Splits a line of the table into its fields; false for one that is not
// whole.
bool parse(mount_line& line)
{
    char* fields[10] = {};
    char* at = line.text;
    std::size_t count = 0;
    bool after_separator = false;
    // id parent major:minor root point options [optional...] - type source super
    while (at != nullptr && count < std::size(fields)) {
        char* end = std::strchr(at, ' ');
        if (end != nullptr)
            *end = '\0';
        if (count < 6 || after_separator)
            fields[count++] = at;
        else if (std::strcmp(at, "-") == 0)
            after_separator = true;
        at = end == nullptr ? nullptr : end + 1;
    }
    if (count < 9 || std::sscanf(fields[0], "%u", &line.id) != 1
        || std::sscanf(fields[2], "%u:%u", &line.major_number, &line.minor_number) != 2)
        return false;
    line.root = fields[3];
    line.point = fields[4];
    line.type = fields[6];
    line.source = fields[7];
    line.options = fields[8];
    for (char* field : {line.root, line.point, line.type, line.source, line.options})
        unescape(field);
    return true;
}

// Calls `use(line)` for each mount of the table that `wanted(id, device)`
// asks for. A line too long to be read whole, where it is asked for, makes
// the storage unknown.
template <class Wanted, class Use>
void each_mount(storage& held, Wanted&& wanted, Use&& use)
{
    std::FILE* table = std::fopen("/proc/self/mountinfo", "re");
    if (table == nullptr)
        return;
    mount_line line;
    while (std::fgets(line.text, sizeof line.text, table) != nullptr) {
        const std::size_t length = std::strlen(line.text);
        const bool whole = length > 0 && line.text[length - 1] == '\n';
        if (whole)
            line.text[length - 1] = '\0';
        unsigned id = 0;
        unsigned major_number = 0;
        unsigned minor_number = 0;
        const bool read = std::sscanf(line.text, "%u %*u %u:%u", &id, &major_number, &minor_number) == 3;
        if (!read || !wanted(id, makedev(major_number, minor_number))) {
            while (!whole && std::fgets(line.text, sizeof line.text, table) != nullptr
                   && line.text[std::strlen(line.text) - 1] != '\n') {}
            continue;
        }
        if (!whole || !parse(line)) {
            held.overflowed = true;
            break;
        }
        use(line);
    }
    std::fclose(table);
}

// The mount that shows an open file, by the number the system gives it.
bool mount_of(int fd, unsigned& id)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fdinfo/%d", fd);
    std::FILE* info = std::fopen(path, "re");
    if (info == nullptr)
        return false;
    char line[256];
    bool found = false;
    while (!found && std::fgets(line, sizeof line, info) != nullptr)
        found = std::sscanf(line, "mnt_id: %u", &id) == 1;
    std::fclose(info);
    return found;
}

// --- Views through FUSE ------------------------------------------------------

constexpr long fuse_magic = 0x65735546;

bool on_fuse(const char* path)
{
    struct statfs about {};
    return statfs(path, &about) == 0 && about.f_type == fuse_magic;
}

// The file at `path`, a piece, and, through FUSE, the files it shows; and,
// for what lies beneath, the mount that shows it.
void add_file_at(storage& held, const char* path, int depth, following how);

// The files that a file seen through FUSE shows (`path` leads to it through
// the view): mergerfs tells them of every file (its pool's branches), and a
// view of one folder, such as bindfs, names that folder as the mount's
// source, beneath which the file has the same place as in the view. A view
// keeps what it last heard of a file, its size and its bytes; so a file
// seen through it is known by the files it shows, whatever they hold.
void add_shown_files(storage& held, const char* path, unsigned mount_id, int depth, following how)
{
    if (depth > 8) {
        held.overflowed = true;
        return;
    }
    char paths[PATH_MAX * 2];
    const ssize_t got = getxattr(path, "user.mergerfs.allpaths", paths, sizeof paths - 1);
    if (got > 0) {
        paths[got] = '\0';
        for (const char* shown = paths; shown < paths + got; shown += std::strlen(shown) + 1) {
            if (*shown == '/')
                add_file_at(held, shown, depth + 1, how);
        }
        return;
    }
    each_mount(
        held, [&](unsigned id, dev_t) { return id == mount_id; },
        [&](const mount_line& mount) {
            const std::size_t point = std::strlen(mount.point);
            if (std::strncmp(mount.type, "fuse", 4) != 0 || mount.source[0] != '/'
                || std::strncmp(path, mount.point, point) != 0 || (path[point] != '/' && path[point] != '\0'))
                return;
            char shown[PATH_MAX];
            const char* root = std::strcmp(mount.root, "/") == 0 ? "" : mount.root;
            if (std::snprintf(shown, sizeof shown, "%s%s%s", mount.source, root, path + point)
                < static_cast<int>(sizeof shown))
                add_file_at(held, shown, depth + 1, how);
        });
}

void add_file_at(storage& held, const char* path, int depth, following how)
{
    const descriptor named{::open(path, O_PATH | O_CLOEXEC)};
    struct stat file {};
    unsigned shown_by = 0;
    if (named.fd < 0 || fstat(named.fd, &file) != 0 || !mount_of(named.fd, shown_by))
        return;
    held.add({piece::file, file.st_dev, file.st_ino});
    if (how == following::beneath)
        held.add({piece::mount, file.st_dev, static_cast<ino_t>(shown_by)});
    if (on_fuse(path))
        add_shown_files(held, path, shown_by, depth, how);
}

// The files an open file shows through FUSE, found through the path it was
// opened by, as the system now tells it.
void add_shown_files_of(storage& held, int fd, following how)
{
    struct statfs about {};
    if (fstatfs(fd, &about) != 0 || about.f_type != fuse_magic)
        return;
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char path[PATH_MAX];
    const ssize_t got = readlink(link, path, sizeof path - 1);
    unsigned id = 0;
    if (got <= 0 || path[0] != '/' || !mount_of(fd, id))
        return;
    path[got] = '\0';
    add_shown_files(held, path, id, 0, how);
}

// --- What lies beneath ------------------------------------------------------

// A folder a mount lies on (an overlay's layer, the folder a view through
// FUSE shows): the mount that shows it.
void add_folder(storage& held, const char* path)
{
    const descriptor folder{::open(path, O_PATH | O_DIRECTORY | O_CLOEXEC)};
    struct stat found {};
    unsigned id = 0;
    if (folder.fd >= 0 && fstat(folder.fd, &found) == 0 && mount_of(folder.fd, id))
        held.add({piece::mount, found.st_dev, static_cast<ino_t>(id)});
}

// What lies beneath a mount: an overlay's layers, the folders a view
// through FUSE shows, or the device its source names.
void add_beneath_mount(storage& held, mount_line& mount)
{
    struct stat beneath {};
    if (std::strcmp(mount.type, "overlay") == 0) {
        // lowerdir=A:B,upperdir=C,workdir=D; a layer's name escapes : and ,
        // with a backslash.
        for (char* option = mount.options; *option != '\0';) {
            char* end = option;
            while (*end != '\0' && !(*end == ',' && end > option && end[-1] != '\\'))
                ++end;
            const char last = *end;
            *end = '\0';
            for (const char* key : {"lowerdir=", "upperdir=", "lowerdir+=", "datadir+="}) {
                if (std::strncmp(option, key, std::strlen(key)) != 0)
                    continue;
                char layer[PATH_MAX];
                std::size_t length = 0;
                for (const char* at = option + std::strlen(key);; ++at) {
                    if (*at == '\\' && at[1] != '\0') {
                        ++at;
                    } else if (*at == ':' || *at == '\0') {
                        layer[length] = '\0';
                        if (length > 0)
                            add_folder(held, layer);
                        length = 0;
                        if (*at == '\0')
                            break;
                        continue;
                    }
                    if (length + 1 < sizeof layer)
                        layer[length++] = *at;
                }
            }
            *end = last;
            option = last == '\0' ? end : end + 1;
        }
        return;
    }
    if (std::strncmp(mount.type, "fuse", 4) == 0) {
        // mergerfs names its branches in a file of its own.
        char control[PATH_MAX];
        char branches[PATH_MAX * 2];
        ssize_t got = -1;
        if (std::snprintf(control, sizeof control, "%s/.mergerfs", mount.point) < static_cast<int>(sizeof control))
            got = getxattr(control, "user.mergerfs.branches", branches, sizeof branches - 1);
        if (got > 0) {
            branches[got] = '\0';
            for (char* branch = branches; branch != nullptr;) {
                char* next = std::strchr(branch, ':');
                if (next != nullptr)
                    *next++ = '\0';
                if (char* mode = std::strchr(branch, '='))
                    *mode = '\0';
                if (branch[0] == '/')
                    add_folder(held, branch);
                branch = next;
            }
        } else if (mount.source[0] == '/') {
            add_folder(held, mount.source);
        }
        return;
    }
    // Any other, btrfs among them, lies on the device its source names.
    if (mount.source[0] == '/' && stat(mount.source, &beneath) == 0 && S_ISBLK(beneath.st_mode))
        held.add({piece::device, beneath.st_rdev, 0});
}

// A loop device open as `fd`: what it holds, as the device itself tells it.
// The name /sys gives its file is looked at only to learn where the file's
// bytes lie, as its numbers do not tell it (btrfs and overlays number a file
// otherwise than their mounts): where the name still leads to that very
// file, the mount that shows it, and through FUSE the file it shows; where
// it no longer does (the file deleted or renamed since), the mount of the
// folder it was in, which is the file's as long as it has a name at all.
// So a name may only add to what the dump lies on, never take from it.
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
    if (!read_line(path, name, sizeof name))
        return;
    const descriptor named{::open(name, O_PATH | O_CLOEXEC)};
    struct stat file {};
    unsigned mount_id = 0;
    if (named.fd < 0 || fstat(named.fd, &file) != 0 || file.st_dev != backing.dev || file.st_ino != backing.ino) {
        if (char* slash = std::strrchr(name, '/'); slash != nullptr && how == following::beneath) {
            slash[slash == name ? 1 : 0] = '\0';
            add_folder(held, name);
        }
        return;
    }
    if (how == following::beneath && mount_of(named.fd, mount_id))
        held.add({piece::mount, backing.dev, static_cast<ino_t>(mount_id)});
    if (on_fuse(name))
        add_file_at(held, name, 0, how);
}

// Opens the node of a block device by its number, where /dev has one.
int open_device(dev_t device)
{
    char path[PATH_MAX];
    std::snprintf(path, sizeof path, "/dev/block/%u:%u", static_cast<unsigned>(major(device)),
                  static_cast<unsigned>(minor(device)));
    int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        char event[64];
        block_path(event, device, "/uevent");
        std::FILE* about = std::fopen(event, "re");
        if (about != nullptr) {
            char line[256];
            char name[200];
            while (fd < 0 && std::fgets(line, sizeof line, about) != nullptr) {
                if (std::sscanf(line, "DEVNAME=%199s", name) == 1 && std::strstr(name, "..") == nullptr) {
                    std::snprintf(path, sizeof path, "/dev/%s", name);
                    fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
                }
            }
            std::fclose(about);
        }
    }
    struct stat opened {};
    if (fd >= 0 && (fstat(fd, &opened) != 0 || !S_ISBLK(opened.st_mode) || opened.st_rdev != device)) {
        close(fd);
        fd = -1;
    }
    return fd;
}

// What a block device lies on: a partition on its disk, a mapping or an
// array on its devices, a loop device on its file or device. Writing to the
// device writes to each of them.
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
        add_file_at(held, name, 0, how);
}

// Follows each piece found down to what it lies on, or writes through to,
// until nothing new is found. `fd` is the open file's, for the device it
// may be.
void follow(storage& held, following how, int fd)
{
    for (std::size_t at = 0; at < held.count; ++at) {
        const piece found = held.pieces[at];
        switch (found.kind) {
        case piece::file:
            if (how == following::beneath)
                held.add({piece::file_system, found.dev, 0});
            break;
        case piece::device:
            add_beneath_device(held, found.dev, at == 0 ? fd : -1, how);
            break;
        case piece::file_system:
            if (is_block_device(found.dev)) {
                held.add({piece::device, found.dev, 0});
                break;
            }
            each_mount(
                held, [&](unsigned, dev_t device) { return device == found.dev; },
                [&](mount_line& mount) { add_beneath_mount(held, mount); });
            break;
        case piece::mount:
            each_mount(
                held, [&](unsigned id, dev_t) { return id == found.ino; },
                [&](mount_line& mount) {
                    held.add({piece::file_system, makedev(mount.major_number, mount.minor_number), 0});
                    add_beneath_mount(held, mount);
                });
            break;
        }
    }
}

#endif

// What an open file is made of: the file, or the device, itself first, and
// then, as `how` asks, all that its bytes lie on or all that writing it
// changes.
storage storage_of(int fd, const file_facts& file, following how)
{
    storage held;
    if (S_ISBLK(file.mode)) {
        held.add({piece::device, file.rdev, 0});
    } else if (S_ISREG(file.mode) || S_ISDIR(file.mode)) {
        held.add({piece::file, file.dev, file.ino});
#ifdef TOLVANE_LINUX_GUARD
        add_shown_files_of(held, fd, how);
        unsigned mount_id = 0;
        if (how == following::beneath && mount_of(fd, mount_id))
            held.add({piece::mount, file.dev, static_cast<ino_t>(mount_id)});
#else
        if (how == following::beneath)
            held.add({piece::device, file.dev, 0});
#endif
    }
#ifdef TOLVANE_LINUX_GUARD
    follow(held, how, fd);
#else
    static_cast<void>(fd);
#endif
    return held;
}

// Whether writing the first file could change the second.
bool writes_into(int writer_fd, const file_facts& writer, int written_fd, const file_facts& written)
{
    return storage_of(writer_fd, writer, following::writes).meets(storage_of(written_fd, written, following::beneath));
}

// --- What the two hold -------------------------------------------------------

// Reads exactly `size` bytes at `offset`; false on an error or a short file.
bool read_at(int fd, char* into, std::size_t size, std::uint64_t offset)
{
    while (size > 0) {
        const ssize_t got = pread(fd, into, size, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        into += got;
        size -= static_cast<std::size_t>(got);
        offset += static_cast<std::uint64_t>(got);
    }
    return true;
}

// An open file as the comparison of contents sees it. A descriptor open only
// for writing is read, on Linux, through a second one, opened on the very
// file it has open (never by its name, which may lead elsewhere by now);
// elsewhere it cannot be read.
struct open_file {
    int fd;
    descriptor for_reading{-1};

    explicit open_file(int opened)
        : fd{opened}
    {
    }
    std::uint64_t size() const { return facts_of(fd).size; }
    bool read(char* into, std::size_t count, std::uint64_t at)
    {
        int from = fd;
        if ((fcntl(fd, F_GETFL) & O_ACCMODE) == O_WRONLY) {
#ifdef TOLVANE_LINUX_GUARD
            if (for_reading.fd < 0) {
                char itself[64];
                std::snprintf(itself, sizeof itself, "/proc/self/fd/%d", fd);
                for_reading.fd = ::open(itself, O_RDONLY | O_CLOEXEC | O_NOCTTY);
            }
#endif
            from = for_reading.fd;
        }
        return from >= 0 && read_at(from, into, count, at);
    }
};

// The output being decided: open for writing, not emptied yet.
struct output_file : open_file {
    using open_file::open_file;
    std::size_t write_probe()
    {
        const ssize_t written = pwrite(fd, probe.data(), probe.size(), 0);
        return written > 0 ? static_cast<std::size_t>(written) : 0;
    }
    bool empty() { return ftruncate(fd, 0) == 0; }
};

// While the probe may stand in an output, the run is not ended by the
// signals that a user or the system sends to end it; they take effect once
// the probe is taken away again.
struct signals_held {
    sigset_t before{};
    signals_held()
    {
        sigset_t ending{};
        sigemptyset(&ending);
        for (int signal : {SIGINT, SIGTERM, SIGHUP})
            sigaddset(&ending, signal);
        sigprocmask(SIG_BLOCK, &ending, &before);
    }
    signals_held(const signals_held&) = delete;
    signals_held& operator=(const signals_held&) = delete;
    ~signals_held() { sigprocmask(SIG_SETMASK, &before, nullptr); }
};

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
    if (writes_into(output_fd, output, open_fd, open) || writes_into(open_fd, open, output_fd, output))
        return true;
    if (!S_ISREG(open.mode) || !S_ISREG(output.mode))
        return false;
    const signals_held held;
    return is_the_open_file(open_file{open_fd}, output_file{output_fd});
}

} // namespace tolvane::platform
