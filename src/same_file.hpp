// Telling whether a name leads to a file that is already open, where the
// system gives the one file two numbers (an overlay's file and the one
// beneath it, a folder and its view through FUSE): by what the two hold. The
// same on every platform; each gives its own way to read and to write.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace tolvane::platform {

// Whether two files of `size` bytes hold the same bytes, as `read_named` and
// `read_open` read them in turn (each `(char* into, std::size_t count)`,
// false unless it read exactly that many); true too when either cannot be
// read to the end, since they may then be one file.
template <class ReadNamed, class ReadOpen>
bool hold_the_same_bytes(std::uint64_t size, ReadNamed&& read_named, ReadOpen&& read_open)
{
    // On the stack, and only while the files are compared: the program
    // asks for no memory it might not get.
    char named[1 << 14];
    char open[sizeof named];
    for (std::uint64_t at = 0; at < size;) {
        const auto chunk = static_cast<std::size_t>(std::min<std::uint64_t>(size - at, sizeof named));
        if (!read_named(named, chunk) || !read_open(open, chunk))
            return true;
        if (std::memcmp(named, open, chunk) != 0)
            return false;
        at += chunk;
    }
    return true;
}

// What is written to an empty open file to see whether it shows at the other
// name; it is taken away again at once.
inline constexpr std::string_view probe = "Tolvane: is this the same file?";

// Whether the empty file at a name is the empty open file: the probe, written
// to the open file by `write_probe`, shows at the name (`named_size` tells
// the size there, or -1 when it cannot be told, and `read_named(into, count)`
// reads its first bytes), and `empty` takes it away again. A write that does
// not go through tells nothing: the file is not open for writing (the dump,
// which then loses nothing), or writing it will fail.
template <class WriteProbe, class NamedSize, class ReadNamed, class Empty>
bool shows_the_probe(WriteProbe&& write_probe, NamedSize&& named_size, ReadNamed&& read_named, Empty&& empty)
{
    if (!write_probe())
        return false;
    const std::int64_t size = named_size();
    char shown[probe.size()];
    const bool same = size < 0
        || (size == static_cast<std::int64_t>(probe.size())
            && (!read_named(shown, sizeof shown) || std::memcmp(shown, probe.data(), sizeof shown) == 0));
    return !empty() || same;
}

} // namespace tolvane::platform
