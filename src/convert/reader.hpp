// Reading a dump: in large blocks, with the line ends of each found once
// (scan.hpp) and every line handed on as its width, less its line end, and
// its place. A line ends at an LF, and a CR just before the LF belongs to
// the line end; the last line, without one, ends with the dump and keeps
// every character. Nothing else is looked at: which lines are words is the
// caller's to decide, by their width alone (modes.hpp).
#pragma once

#include "convert.hpp"
#include "modes.hpp"
#include "scan.hpp"

#include <cstdint>
#include <cstdio>

namespace tolvane {

// Where the reader stands in the dump. Each block is read to `block`, in
// the conversion's buffer, which has room before it for the start of a line
// that the block before ended within, up to a word line's length (no longer
// line can be a word, so its characters need not be kept), and for the
// character read just before the block, which tells whether an LF at its
// start has a CR before it. A line is known by where it starts, counted from
// block[0]: before it, where the line began in an earlier block. The
// conversion keeps the reader in a local of its loop, where the compiler can
// keep it in registers, so what is done only now and then takes it and
// gives it back by value.
struct dump_reader {
    static constexpr std::size_t block_size = converter::read_block;
    static_assert(block_size >= 2 * longest_word_line, "a block holds more than a line that is kept");
    static_assert(converter::margin > longest_word_line && converter::margin >= scan_width,
                  "the margins of a block hold a line kept and the last step of the scan");

    std::FILE* stream;
    char* block;
    std::int64_t base;  // where block[0] stands in the dump
    std::int64_t start; // where the line being read starts, from block[0]
    std::size_t got;    // characters of the dump in the block
    bool failed;        // the dump could not be read beyond them
    bool ended;         // the dump has no more than they
};

// A reader at the start of the dump, in the conversion's buffer.
dump_reader start_reading(std::FILE* dump, converter& work);

// Reads the next block, after keeping the start of the line that the last
// one ended within.
dump_reader read_next_block(dump_reader reader);

// How a walk through the lines ended.
enum class walk_end { end_of_dump, read_error, stopped };

// Hands every line of the dump to `take_line(block, start, width, offset)`
// in turn: its characters are at block + start where it is no longer than a
// word line. `take_line` returns false to stop the walk there, and so does
// `make_room()`, called before each step of 64 characters, in which at most
// 64 / `shortest_word_line` + 1 word lines can end. A line cut off by a read
// error is no line.
template <class TakeLine, class MakeRoom>
walk_end walk_lines(dump_reader& reader, TakeLine&& take_line, MakeRoom&& make_room)
{
    for (;;) {
        const dump_reader read = read_next_block(reader);
        reader = read;
        // In locals, which the compiler keeps in registers.
        const char* const block = reader.block;
        const std::size_t got = reader.got;
        std::int64_t start = reader.start;
        for (std::size_t step = 0; step < got; step += scan_width) {
            if (!make_room()) {
                reader.start = start;
                return walk_end::stopped;
            }
            std::uint64_t ends = line_ends_in(block + step) & first_characters(got - step);
            while (ends != 0) {
                const auto at = static_cast<std::int64_t>(step + static_cast<std::size_t>(__builtin_ctzll(ends)));
                ends &= ends - 1;
                const std::int64_t width = at - start - (block[at - 1] == '\r' ? 1 : 0);
                if (!take_line(block, start, width, reader.base + start)) {
                    reader.start = start;
                    return walk_end::stopped;
                }
                start = at + 1;
            }
        }
        reader.start = start;
        if (reader.failed)
            return walk_end::read_error;
        if (reader.ended) {
            const std::int64_t last = static_cast<std::int64_t>(got) - start;
            if (last > 0 && !take_line(block, start, last, reader.base + start))
                return walk_end::stopped;
            return walk_end::end_of_dump;
        }
    }
}

} // namespace tolvane
