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
// word line. `take_line` returns false to stop the walk there. Before the
// scan's steps of 64 characters, in each of which at most
// `shortest_word_line` characters end a word line, `allow_steps()` tells how
// many may go before it is asked again; none stops the walk. A line cut off
// by a read error is no line.
template <class TakeLine, class AllowSteps>
walk_end walk_lines(dump_reader& reader, TakeLine&& take_line, AllowSteps&& allow_steps)
{
    for (;;) {
        const dump_reader read = read_next_block(reader);
        reader = read;
        // In locals, which the compiler keeps in registers.
        const char* const block = reader.block;
        const std::size_t got = reader.got;
        std::int64_t start = reader.start;
        for (std::size_t step = 0; step < got;) {
            const std::size_t allowed = allow_steps();
            if (allowed == 0) {
                reader.start = start;
                return walk_end::stopped;
            }
            const std::size_t until = got - step > allowed * scan_width ? step + allowed * scan_width : got;
            // Beyond the dump the block holds no line end (read_next_block).
            for (; step < until; step += scan_width) {
                std::uint64_t ends = line_ends_in(block + step);
                if (ends == 0)
                    continue;
                // The first line to end in the step may have begun before
                // it; each one after begins just after the line end before
                // it, so that its length is where its own line end stands in
                // what is left of the step's bits.
                auto bits = static_cast<unsigned>(__builtin_ctzll(ends));
                std::int64_t length = static_cast<std::int64_t>(step + bits) - start;
                for (;;) {
                    const std::int64_t at = start + length;
                    std::int64_t width = length;
                    if (__builtin_expect(block[at - 1] == '\r', 0))
                        --width;
                    if (!take_line(block, start, width, reader.base + start)) {
                        reader.start = start;
                        return walk_end::stopped;
                    }
                    start = at + 1;
                    ends = ends >> bits >> 1;
                    if (ends == 0)
                        break;
                    bits = static_cast<unsigned>(__builtin_ctzll(ends));
                    length = bits;
                }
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
