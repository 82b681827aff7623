// The guard's model of storage: an open file is made of pieces (the file, a
// device, a file system, a mount), each found from what the system says,
// and two open files are one storage when writing one changes a piece the
// other's bytes lie on.
#pragma once

#include "file_guard.hpp"

#include <sys/types.h>

#include <vector>

namespace tolvane::platform {

// A piece of storage: a file, a block device, a file system known by its
// device number, or by the mount that shows it, or a file system whose
// devices it has named itself (a btrfs volume), which needs no mount table
// to follow. Only files and devices are compared; the others are steps on
// the way down to them.
struct piece {
    enum kind { file, device, file_system, mount, volume } kind;
    dev_t dev; // of a file: its file system's; of a device: its own number
    ino_t ino; // of a file; of a mount: its number in the mount table
    bool operator==(const piece& other) const { return kind == other.kind && dev == other.dev && ino == other.ino; }
};

// The pieces found so far, each once, in the order found; each is then
// followed down in turn. They grow with what is found: a pool of many disks
// or an overlay of hundreds of layers is followed all the way down. Storage
// that could not be followed (a table that could not be read, a layer that
// cannot be seen through) is unknown, and unknown storage cannot be told
// from any other.
struct storage {
    std::vector<piece> pieces;
    bool unknown = false;

    // Adds a piece; true when it was not there before.
    bool add(const piece& found);
    // Whether the two share a file or a device, or either is unknown.
    bool meets(const storage& other) const;
};

// Whether the pieces are what a file's bytes lie on, or what writing a file
// changes: the first follows a file down to its file system and all beneath
// it; the second follows only what a write goes through to.
enum class following { beneath, writes };

// What fstat tells of an open file, as every POSIX system tells it.
file_facts stat_facts(int fd);

// The storage of an open file as far as its own numbers go: the device it
// is, or the file it is; nothing of a file of any other kind.
storage storage_itself(const file_facts& file);

// What an open file is made of: the file, or the device, itself first, and
// then, as `how` asks, all that its bytes lie on or all that writing it
// changes. Each system follows as far as it tells (storage_linux.cpp,
// storage_portable.cpp); memory it cannot get is thrown as std::bad_alloc.
storage storage_of(int fd, const file_facts& file, following how);

// A second descriptor of the very file that `fd` has open (never opened by
// its name, which may lead elsewhere by now), for reading with `flags`
// besides, or -1 where the system gives none.
int reopen_for_reading(int fd, int flags = 0);

} // namespace tolvane::platform
