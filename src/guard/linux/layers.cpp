#include "guard/linux/layers.hpp"

#include <climits>
#include <cstring>
#include <initializer_list>
#include <new>
#include <string>
#include <vector>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace tolvane::platform {

namespace {

constexpr long fuse_magic = 0x65735546;

// An extended attribute of the file at `path`, as long as it is; false
// where the file has none of that name.
bool attribute_of(const char* path, const char* name, std::vector<char>& value)
{
    for (;;) {
        const ssize_t size = getxattr(path, name, nullptr, 0);
        if (size <= 0)
            return false;
        value.resize(static_cast<std::size_t>(size) + 1);
        const ssize_t got = getxattr(path, name, value.data(), value.size() - 1);
        if (got >= 0) {
            value.resize(static_cast<std::size_t>(got));
            value.push_back('\0');
            return got > 0;
        }
        // Grown between the two asks: ask again.
        if (errno != ERANGE)
            return false;
    }
}

// The files that a file seen through FUSE shows (`path` leads to it through
// the view): mergerfs tells them of every file (its pool's branches), and a
// view of one folder, such as bindfs, names that folder as the mount's
// source, beneath which the file has the same place as in the view. A view
// keeps what it last heard of a file, its size and its bytes; so a file
// seen through it is known by the files it shows, whatever they hold.
void add_shown_files(storage& held, const char* path, unsigned mount_id, following how)
{
    std::vector<char> paths;
    if (attribute_of(path, "user.mergerfs.allpaths", paths)) {
        for (const char* shown = paths.data(); shown < paths.data() + paths.size() - 1;
             shown += std::strlen(shown) + 1) {
            if (*shown == '/')
                add_file_at(held, shown, how);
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
            const char* root = std::strcmp(mount.root, "/") == 0 ? "" : mount.root;
            const std::string shown = std::string{mount.source} + root + (path + point);
            add_file_at(held, shown.c_str(), how);
        });
}

} // namespace

bool on_fuse(const char* path)
{
    struct statfs about {};
    return statfs(path, &about) == 0 && about.f_type == fuse_magic;
}

void add_file_at(storage& held, const char* path, following how)
{
    const descriptor named{::open(path, O_PATH | O_CLOEXEC)};
    struct stat file {};
    unsigned shown_by = 0;
    if (named.fd < 0 || fstat(named.fd, &file) != 0 || !mount_of(named.fd, shown_by))
        return;
    // A file met before has been followed already: views that show each
    // other end here.
    if (!held.add({piece::file, file.st_dev, file.st_ino}))
        return;
    if (how == following::beneath)
        held.add({piece::mount, file.st_dev, static_cast<ino_t>(shown_by)});
    if (on_fuse(path))
        add_shown_files(held, path, shown_by, how);
}

void add_shown_files_at(storage& held, const char* path, following how)
{
    const descriptor named{::open(path, O_PATH | O_CLOEXEC)};
    unsigned shown_by = 0;
    if (named.fd >= 0 && mount_of(named.fd, shown_by) && on_fuse(path))
        add_shown_files(held, path, shown_by, how);
}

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
    add_shown_files(held, path, id, how);
}

void add_folder(storage& held, const char* path)
{
    const descriptor folder{::open(path, O_PATH | O_DIRECTORY | O_CLOEXEC)};
    struct stat found {};
    unsigned id = 0;
    if (folder.fd >= 0 && fstat(folder.fd, &found) == 0 && mount_of(folder.fd, id))
        held.add({piece::mount, found.st_dev, static_cast<ino_t>(id)});
}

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
                std::string layer;
                for (const char* at = option + std::strlen(key);; ++at) {
                    if (*at == '\\' && at[1] != '\0') {
                        ++at;
                    } else if (*at == ':' || *at == '\0') {
                        // A layer named relative to the folder its mount
                        // was made in cannot be found from here.
                        if (!layer.empty() && layer[0] != '/')
                            held.unknown = true;
                        else if (!layer.empty())
                            add_folder(held, layer.c_str());
                        layer.clear();
                        if (*at == '\0')
                            break;
                        continue;
                    }
                    layer += *at;
                }
            }
            *end = last;
            option = last == '\0' ? end : end + 1;
        }
        return;
    }
    if (std::strncmp(mount.type, "fuse", 4) == 0) {
        // mergerfs names its branches in a file of its own.
        const std::string control = std::string{mount.point} + "/.mergerfs";
        std::vector<char> branches;
        if (attribute_of(control.c_str(), "user.mergerfs.branches", branches)) {
            for (char* branch = branches.data(); branch != nullptr;) {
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

} // namespace tolvane::platform
