// Layers: file systems that show files of other file systems, overlays and
// views through FUSE (bindfs, mergerfs), seen through to what lies beneath.
#pragma once

#include "guard/linux/mounts.hpp"
#include "guard/storage.hpp"

namespace tolvane::platform {

// The file at `path`, a piece, and, through a layer (an overlay, a view
// through FUSE), the files it shows; and, for what lies beneath, the mount
// that shows it. False where no file is at `path`.
bool add_file_at(storage& held, const char* path, following how);

// The files that the file at `path` shows, where it is seen through a layer.
void add_shown_files_at(storage& held, const char* path, following how);

// The files an open file shows through a layer, found through the path it
// was opened by, as the system now tells it.
void add_shown_files_of(storage& held, int fd, following how);

// Whether the file system numbered `device` shows the files of others (an
// overlay, a view through FUSE), as the mount table tells.
bool shown_by_a_layer(storage& held, dev_t device);

// A folder a mount lies on (an overlay's layer, the folder a view through
// FUSE shows): the mount that shows it.
void add_folder(storage& held, const char* path);

// What lies beneath a mount: an overlay's layers, the folders a view
// through FUSE shows, or the device its source names.
void add_beneath_mount(storage& held, mount_line& mount);

} // namespace tolvane::platform
