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
constexpr long overlay_magic = 0x794c7630;

// What a file system shows: its own files, or those of others beneath it.
enum class shows { own, fuse, overlay };

shows what_shows(long magic)
{
    return magic == fuse_magic ? shows::fuse : magic == overlay_magic ? shows::overlay : shows::own;
}

shows what_shows_at(const char* path)
{
    struct statfs about {};
    return statfs(path, &about) == 0 ? what_shows(static_cast<long>(about.f_type)) : shows::own;
}

// The layers of an overlay, as its mount line names them (lowerdir=A:B,
// upperdir=C,workdir=D; a layer's name escapes : and , with a backslash):
// `use(layer, upper)` for each, the upper one told. A layer named relative
// to the folder its mount was made in cannot be found from here, and makes
// the storage unknown.
template <class Use>
void each_layer(storage& held, mount_line& mount, Use&& use)
{
    for (char* option = mount.options; *option != '\0';) {
        char* end = option;
        while (*end != '\0' && !(*end == ',' && end > option && end[-1] != '\\'))
            ++end;
        const char last = *end;
        *end = '\0';
        for (const char* key : {"lowerdir=", "upperdir=", "lowerdir+=", "datadir+="}) {
            if (std::strncmp(option, key, std::strlen(key)) != 0)
                continue;
            const bool upper = key[0] == 'u';
            std::string layer;
            for (const char* at = option + std::strlen(key);; ++at) {
                if (*at == '\\' && at[1] != '\0') {
                    ++at;
                } else if (*at == ':' || *at == '\0') {
                    if (!layer.empty() && layer[0] != '/')
                        held.unknown = true;
                    else if (!layer.empty())
                        use(layer, upper);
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
}

// Where `path`, shown by `mount`, lies in what the mount shows: after the
// folder `beneath`, the mount's root and the path's place within the
// mount; false where the path is not within the mount as the table names
// it.
bool place_beneath(const mount_line& mount, const char* path, const std::string& beneath, std::string& place)
{
    const std::size_t point = std::strcmp(mount.point, "/") == 0 ? 0 : std::strlen(mount.point);
    if (std::strncmp(path, mount.point, point) != 0 || (path[point] != '/' && path[point] != '\0'))
        return false;
    const char* root = std::strcmp(mount.root, "/") == 0 ? "" : mount.root;
    place = beneath + root + (path + point);
    return true;
}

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

// The files that a file seen through a layer shows (`path` leads to it
// through the layer, shown by the mount `mount_id`), as `how` asks: all a
// read may come from, or what a write goes to.
//
// mergerfs tells them of every file (its pool's branches). A view through
// FUSE of one folder, such as bindfs, names that folder as the mount's
// source, beneath which the file has the same place as in the view; a view
// of a file (an image or an archive) or of a device lies in that. An
// overlay shows the file of the same place in its layers: a read comes
// from the uppermost that has it, a write goes to the upper one, so all
// are taken beneath it and the upper one for what a write changes. A view
// keeps what it last heard of a file, its size and its bytes; so a file
// seen through it is known by the files it shows, whatever they hold, and
// a file seen through a layer that cannot be mapped to what it shows (its
// source moved or renamed, a name this process cannot reach, a pool that
// does not name its files) is unknown. A view of what this machine holds
// nowhere (sshfs, say) shows files of its own.
void add_shown_files(storage& held, const char* path, unsigned mount_id, shows kind, following how)
{
    std::vector<char> paths;
    if (kind == shows::fuse && attribute_of(path, "user.mergerfs.allpaths", paths)) {
        for (const char* shown = paths.data(); shown < paths.data() + paths.size() - 1;
             shown += std::strlen(shown) + 1) {
            if (*shown == '/')
                add_file_at(held, shown, how);
        }
        return;
    }
    bool mapped = false;
    each_mount(
        held, [&](unsigned id, dev_t) { return id == mount_id; },
        [&](mount_line& mount) {
            std::string place;
            if (kind == shows::overlay) {
                if (std::strcmp(mount.type, "overlay") != 0)
                    return;
                each_layer(held, mount, [&](const std::string& layer, bool upper) {
                    struct stat found {};
                    if (!place_beneath(mount, path, layer, place) || lstat(place.c_str(), &found) != 0)
                        return;
                    // A read comes from this layer or one above it.
                    mapped = true;
                    if (upper || how == following::beneath)
                        add_file_at(held, place.c_str(), how);
                });
                // A file of the overlay not yet written lies in no upper
                // layer: writing it makes one.
                mapped = mapped || how == following::writes;
                return;
            }
            struct stat source {};
            if (std::strncmp(mount.type, "fuse", 4) != 0)
                return;
            // A pool that does not name its files (xattr=nosys) names only
            // its branches' last folders as its source.
            if (std::strcmp(mount.type, "fuse.mergerfs") == 0)
                return;
            if (mount.source[0] != '/') {
                mapped = true;
                return;
            }
            if (stat(mount.source, &source) != 0)
                return;
            if (S_ISBLK(source.st_mode)) {
                held.add({piece::device, source.st_rdev, 0});
                mapped = true;
            } else if (S_ISREG(source.st_mode)) {
                add_file_at(held, mount.source, how);
                mapped = true;
            } else if (S_ISDIR(source.st_mode) && place_beneath(mount, path, mount.source, place)) {
                mapped = add_file_at(held, place.c_str(), how);
            }
        });
    if (!mapped)
        held.unknown = true;
}

} // namespace

bool add_file_at(storage& held, const char* path, following how)
{
    const descriptor named{::open(path, O_PATH | O_CLOEXEC)};
    struct stat file {};
    unsigned shown_by = 0;
    if (named.fd < 0 || fstat(named.fd, &file) != 0 || !mount_of(named.fd, shown_by))
        return false;
    // A file met before has been followed already: views that show each
    // other end here.
    if (!held.add({piece::file, file.st_dev, file.st_ino}))
        return true;
    if (how == following::beneath)
        held.add({piece::mount, file.st_dev, static_cast<ino_t>(shown_by)});
    if (const shows kind = what_shows_at(path); kind != shows::own)
        add_shown_files(held, path, shown_by, kind, how);
    return true;
}

void add_shown_files_at(storage& held, const char* path, following how)
{
    const descriptor named{::open(path, O_PATH | O_CLOEXEC)};
    unsigned shown_by = 0;
    const shows kind = what_shows_at(path);
    if (kind != shows::own && named.fd >= 0 && mount_of(named.fd, shown_by))
        add_shown_files(held, path, shown_by, kind, how);
}

void add_shown_files_of(storage& held, int fd, following how)
{
    struct statfs about {};
    if (fstatfs(fd, &about) != 0)
        return;
    const shows kind = what_shows(static_cast<long>(about.f_type));
    if (kind == shows::own)
        return;
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char path[PATH_MAX];
    const ssize_t got = readlink(link, path, sizeof path - 1);
    unsigned id = 0;
    if (got <= 0 || path[0] != '/' || !mount_of(fd, id)) {
        held.unknown = true;
        return;
    }
    path[got] = '\0';
    add_shown_files(held, path, id, kind, how);
}

bool shown_by_a_layer(storage& held, dev_t device)
{
    bool layer = false;
    each_mount(
        held, [&](unsigned, dev_t shown) { return shown == device; },
        [&](const mount_line& mount) {
            layer = layer || std::strcmp(mount.type, "overlay") == 0
                || (std::strncmp(mount.type, "fuse", 4) == 0 && std::strcmp(mount.type, "fuseblk") != 0);
        });
    return layer;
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
        each_layer(held, mount, [&](const std::string& layer, bool) { add_folder(held, layer.c_str()); });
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
