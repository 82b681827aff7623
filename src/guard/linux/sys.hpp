// What /sys and /dev tell of block devices, by their numbers.
#pragma once

#include <cstddef>
#include <vector>

#include <sys/types.h>

namespace tolvane::platform {

// Reads a short text file of /sys or /proc, without its line end; false
// when there is none.
bool read_line(const char* path, char* into, std::size_t size);

// The folder of a block device in /sys, with `below` after it.
void block_path(char (&into)[64], dev_t device, const char* below);

// The device number a file of /sys holds as MAJOR:MINOR.
bool device_number_in(const char* path, dev_t& device);

// Whether a device number names a block device.
bool is_block_device(dev_t device);

// The devices that the btrfs volume `volume` (its folder in /sys/fs/btrfs,
// named by its fsid) names as its own.
std::vector<dev_t> devices_of_volume(const char* volume);

// Opens the node of a block device by its number, where /dev has one, for
// reading with `flags` besides; -1 where it has none, or this user may not
// open it (errno tells why).
int open_device(dev_t device, int flags = 0);

} // namespace tolvane::platform
