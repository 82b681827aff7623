// Mounts an overlay of as many lower folders as are given, each handed to
// the kernel on its own (lowerdir+), which the one string of mount(8) cannot
// hold beyond a page: for the tests of outputs beneath overlays of hundreds
// of layers, whose line in the mount table runs to many KiB.
//   overlay_of_layers TARGET UPPER WORK LOWER...
// Status 2 where the kernel does not take layers one at a time.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <linux/mount.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

int fs = -1;

bool set(const char* key, const char* value)
{
    return syscall(SYS_fsconfig, fs, FSCONFIG_SET_STRING, key, value, 0) == 0;
}

int fail(const char* what, int status = 1)
{
    std::fprintf(stderr, "overlay_of_layers: %s: %s\n", what, std::strerror(errno));
    return status;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 5) {
        std::fprintf(stderr, "usage: overlay_of_layers TARGET UPPER WORK LOWER...\n");
        return 1;
    }
    fs = static_cast<int>(syscall(SYS_fsopen, "overlay", FSOPEN_CLOEXEC));
    if (fs < 0)
        return fail("fsopen", 2);
    for (int at = 4; at < argc; ++at) {
        if (!set("lowerdir+", argv[at]))
            return fail(argv[at], errno == EINVAL ? 2 : 1);
    }
    if (!set("upperdir", argv[2]) || !set("workdir", argv[3]))
        return fail("upperdir or workdir");
    if (syscall(SYS_fsconfig, fs, FSCONFIG_CMD_CREATE, nullptr, nullptr, 0) != 0)
        return fail("create");
    const int mount = static_cast<int>(syscall(SYS_fsmount, fs, FSMOUNT_CLOEXEC, 0));
    if (mount < 0)
        return fail("fsmount");
    if (syscall(SYS_move_mount, mount, "", AT_FDCWD, argv[1], MOVE_MOUNT_F_EMPTY_PATH) != 0)
        return fail("move_mount");
    return 0;
}
