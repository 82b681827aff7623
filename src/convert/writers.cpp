#include "internal.hpp"

#include <cstdlib>

namespace tolvane {

bool write_buffered(output_file out)
{
    const auto length = static_cast<std::size_t>(out.at - out.data);
    // Every piece is given its room before it is written, so this never
    // happens; should a change ever break that, the run stops here rather
    // than write what lies beyond the buffer into the file.
    if (length > output_file::capacity)
        std::abort();
    return !out.failed && (length == 0 || std::fwrite(out.data, 1, length, out.stream) == length);
}

bool finish_output(output_file out)
{
    return write_buffered(out) && std::fflush(out.stream) == 0 && std::ferror(out.stream) == 0;
}

} // namespace tolvane
