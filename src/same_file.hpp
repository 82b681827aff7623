// Telling whether an output just opened is a file that is already open (the
// dump, or the memory file) where the system gives the one file two numbers:
// an overlay's file and the one beneath it, a folder and its view through
// FUSE. What the two hold decides. The same on every platform; each gives
// its own way to learn a file's size, to read it and to write it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace tolvane::platform {

// What is written to an empty output to see whether it shows in the open
// file; it is taken away again at once, whatever became of it.
inline constexpr std::string_view probe = "Tolvane: is this the same file?";

enum class likeness { same, different, unreadable };

// Whether the first `count` bytes of two files are the same, as
// `read_open` and `read_output` read them (each `(char* into, std::size_t
// count, std::uint64_t at)`, false unless it read exactly that many).
template <class ReadOpen, class ReadOutput>
likeness compare_starts(std::uint64_t count, ReadOpen&& read_open, ReadOutput&& read_output)
{
    // On the stack, and only while the files are compared: the program
    // asks for no memory it might not get.
    char open[1 << 14];
    char output[sizeof open];
    for (std::uint64_t at = 0; at < count;) {
        const auto chunk = static_cast<std::size_t>(std::min<std::uint64_t>(count - at, sizeof open));
        if (!read_open(open, chunk, at) || !read_output(output, chunk, at))
            return likeness::unreadable;
        if (std::memcmp(open, output, chunk) != 0)
            return likeness::different;
        at += chunk;
    }
    return likeness::same;
}

// Whether an output just opened, and not emptied yet, is the open file all
// the same, when the system gives the two regular files different numbers.
// `open` and `output` each give `size()`, as fresh as the system can tell it
// (a view through FUSE may not have caught up with the file beneath it), and
// `read(into, count, at)`; `output` also gives `write_probe()`, which writes
// the probe at its start and gives how many bytes of it went through, and
// `empty()`. What they hold decides, never their sizes alone:
//
// - Both hold something: the same bytes as far as the shorter one goes make
//   them one file (a copy of the open file, or a view that has not caught
//   up with its size, is kept too); any difference makes two. An output that
//   cannot be read is told by its size alone: of the same size, it is kept.
// - One is empty and the other not: two files.
// - Both are empty: the probe is written to the output, which is then
//   emptied again; it is the open file if the probe showed there. A probe
//   that could not be written at all tells nothing: then every write to the
//   output fails alike and changes nothing either.
template <class Open, class Output>
bool is_the_open_file(Open&& open, Output&& output)
{
    const std::uint64_t open_size = open.size();
    const std::uint64_t output_size = output.size();
    if (open_size > 0 && output_size > 0) {
        const likeness starts = compare_starts(
            std::min(open_size, output_size),
            [&](char* into, std::size_t count, std::uint64_t at) { return open.read(into, count, at); },
            [&](char* into, std::size_t count, std::uint64_t at) { return output.read(into, count, at); });
        return starts == likeness::same || (starts == likeness::unreadable && open_size == output_size);
    }
    if (open_size != output_size)
        return false;
    const std::size_t written = output.write_probe();
    bool shows = false;
    if (written > 0 && open.size() == written) {
        // Grown by exactly the probe's bytes: they are the probe unless they
        // can be read and are not.
        char shown[probe.size()];
        shows = !open.read(shown, written, 0) || std::memcmp(shown, probe.data(), written) == 0;
    }
    const bool emptied = output.empty();
    return shows || !emptied;
}

} // namespace tolvane::platform
