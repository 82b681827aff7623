#include "internal.hpp"

#include <cstdlib>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace tolvane {

namespace {

// Cuts the file behind a stream back to `size` characters, where it is a
// file that can be cut; any other keeps what it has.
void cut_back(std::FILE* stream, std::uint64_t size)
{
#ifdef _WIN32
    const bool cut = _chsize_s(_fileno(stream), static_cast<long long>(size)) == 0;
#else
    const bool cut = ftruncate(fileno(stream), static_cast<off_t>(size)) == 0;
#endif
    static_cast<void>(cut);
}

} // namespace

output_file write_buffered(output_file out)
{
    const auto length = static_cast<std::size_t>(out.at - out.data);
    // Every piece is given its room before it is written, so this never
    // happens; should a change ever break that, the run stops here rather
    // than write what lies beyond the buffer into the file.
    if (length > output_file::capacity)
        std::abort();
    out.at = out.data;
    if (out.failed || length == 0)
        return out;
    if (std::fwrite(out.data, 1, length, out.stream) != length) {
        out.failed = true;
        cut_back(out.stream, out.written);
        return out;
    }
    out.written += length;
    return out;
}

bool finish_output(output_file out)
{
    const output_file written = write_buffered(out);
    return !written.failed && std::fflush(out.stream) == 0 && std::ferror(out.stream) == 0;
}

} // namespace tolvane
