// Where the system gives one file two numbers (an overlay's file and the one
// beneath it, a file seen through a view that does not say what it shows),
// what the two open files hold decides.
#pragma once

namespace tolvane::platform {

// Whether the output open as `output_fd` (open for writing, not emptied yet)
// is the file open as `open_fd`, both regular files, by what they hold
// (same_file.hpp). An empty output beside an empty file is told by the
// probe, written into it and taken away again.
bool holds_the_open_file(int open_fd, int output_fd);

} // namespace tolvane::platform
