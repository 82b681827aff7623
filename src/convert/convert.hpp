// Tolvane's conversion, as its callers see it: a MARS memory dump (one
// 32-bit word per line, as Hexadecimal Text or Binary Text) becomes a memory
// image for a byte-wide memory (.mem) and a Vivado coefficient file (.coe).
// How the lines are read and written is in modes.hpp, scan.hpp, reader.hpp and
// writers.hpp.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace tolvane {

// Every way a run can end, in the order of the exit statuses. The messages
// and statuses stand beside them in messages.hpp.
enum class outcome {
    done,              // every line converted, both outputs complete
    invalid_arguments, // not exactly one dump named
    dump_not_opened,   // the dump cannot be opened, or is no file to read
    mem_not_created,   // the memory file cannot be created
    coe_not_created,   // the coefficient file cannot be created
    bad_line,          // a line that is no word of either mode
    dump_not_read,     // the dump could not be read to its end
    mem_not_written,   // the memory file could not be written completely
    coe_not_written,   // the coefficient file could not be written completely
};

struct conversion {
    outcome result = outcome::done;
    // Of a line that is no word: its width in bytes without its line end, its
    // number counted from 1, and where its first byte stands in the dump.
    std::int64_t width = 0;
    std::int64_t line_number = 0;
    std::int64_t line_offset = 0;
};

// The names of the two outputs of a dump: beside it, its own name with
// ".mem" and ".coe" appended.
struct output_names {
    std::string mem;
    std::string coe;
};

inline output_names output_names_of(std::string_view dump_path)
{
    return {std::string{dump_path} + ".mem", std::string{dump_path} + ".coe"};
}

// What one conversion works in: the blocks of the dump and of both outputs,
// and room around each. A caller makes one and hands it to each conversion,
// as zlib's caller owns its z_stream: nothing of a conversion is static, so
// that conversions on two threads at once, each with its own, never meet.
// It is large (about half a megabyte: make it with new or std::make_unique,
// not on the stack), and made before the dump is opened, so that a run needs
// no memory once its outputs have been emptied. It holds nothing from one
// conversion to the next.
struct converter {
    // Builds for fuzzing shrink the blocks, so that lines meet their edges
    // at every possible place; the page's are larger, as every block read or
    // written crosses into the browser's side.
#ifndef TOLVANE_READ_BLOCK_SIZE
#define TOLVANE_READ_BLOCK_SIZE (std::size_t{1} << 18)
#endif
#ifndef TOLVANE_WRITE_BLOCK_SIZE
#define TOLVANE_WRITE_BLOCK_SIZE (std::size_t{1} << 17)
#endif
    static constexpr std::size_t read_block = TOLVANE_READ_BLOCK_SIZE;
    static constexpr std::size_t write_block = TOLVANE_WRITE_BLOCK_SIZE;
    static constexpr std::size_t margin = 64;
    static constexpr std::size_t output_margin = 1024;

    alignas(64) char dump[margin + read_block + margin];
    alignas(64) char mem[write_block + output_margin];
    alignas(64) char coe[write_block + output_margin];

    // How many of each output's first characters are whole lines and values
    // that have gone through, as the conversion goes: what a run that is
    // ended from outside (by a signal) cuts each output back to. Read from a
    // signal handler, hence atomic.
    std::atomic<std::uint64_t> mem_whole{0};
    std::atomic<std::uint64_t> coe_whole{0};
};

// Converts the whole dump into both outputs and closes all three streams.
//
// - `dump` is open for reading, `mem` and `coe` for writing, all three as
//   raw bytes, and nothing has been read from or written to them yet: the
//   call turns their own buffering off, since it reads and writes in blocks
//   of its own, in `work`.
// - The call owns the streams from then on: it closes them, the dump first,
//   whatever the outcome, and a close that fails is a write that failed.
// - `work` is this conversion's alone until the call returns.
//
// On a bad line or a read error both outputs keep the words before that
// line. A write that fails stops the run.
conversion convert_dump(converter& work, std::FILE* dump, std::FILE* mem, std::FILE* coe);

} // namespace tolvane
