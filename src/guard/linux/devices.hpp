// Block devices and what they lie on: a partition on its disk, a mapping or
// an array on its devices, a loop device on its file or device.
#pragma once

#include "guard/storage.hpp"

namespace tolvane::platform {

// What the block device `device` lies on; `fd` is an open descriptor of it,
// or -1 to open one where this user may.
void add_beneath_device(storage& held, dev_t device, int fd, following how);

} // namespace tolvane::platform
