// Block devices and what they lie on: a partition on its disk, a mapping or
// an array on its devices, a loop device on its file or device, a btrfs
// volume on its devices.
#pragma once

#include "guard/storage.hpp"

namespace tolvane::platform {

// What the block device `device` lies on; `fd` is an open descriptor of it,
// or -1 to open one where this user may.
void add_beneath_device(storage& held, dev_t device, int fd, following how);

// Where the open file `fd` lies in a btrfs volume, the volume's devices, as
// the volume names them itself (through the file, and /sys), and the file
// system known by them; false for a file elsewhere.
bool add_volume_devices(storage& held, int fd, dev_t file_system);

} // namespace tolvane::platform
