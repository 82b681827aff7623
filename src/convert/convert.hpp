// Tolvane's conversion, as its callers see it: a MARS memory dump (one
// 32-bit word per line, as Hexadecimal Text or Binary Text) becomes a memory
// image for a byte-wide memory (.mem) and a Vivado coefficient file (.coe).
// How the lines are read and written is in internal.hpp.
#pragma once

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

// Converts the whole dump into both outputs and closes all three streams.
//
// - `dump` is open for reading, `mem` and `coe` for writing, all three as
//   raw bytes, and nothing has been read from or written to them yet: the
//   call turns their own buffering off, since it reads and writes in blocks
//   of its own.
// - The call owns the streams from then on: it closes them, the dump first,
//   whatever the outcome, and a close that fails is a write that failed.
// - One conversion runs at a time. Its buffers are fixed in the program
//   before any run starts, so that a run needs no memory once its outputs
//   have been emptied; they are not shared between threads.
//
// On a bad line or a read error both outputs keep the words before that
// line. A write that fails stops the run.
conversion convert_dump(std::FILE* dump, std::FILE* mem, std::FILE* coe);

// Opens the dump, then creates the memory file, then the coefficient file,
// each only once the one before it is open, and converts. Each opener gives
// a stream or nullptr; the first that fails gives the outcome, and what was
// opened before it is closed again.
template <class OpenDump, class CreateMem, class CreateCoe>
conversion open_and_convert(OpenDump&& open_dump, CreateMem&& create_mem, CreateCoe&& create_coe)
{
    std::FILE* dump = open_dump();
    if (dump == nullptr)
        return {outcome::dump_not_opened};
    std::FILE* mem = create_mem(dump);
    if (mem == nullptr) {
        std::fclose(dump);
        return {outcome::mem_not_created};
    }
    std::FILE* coe = create_coe(dump, mem);
    if (coe == nullptr) {
        std::fclose(dump);
        std::fclose(mem);
        return {outcome::coe_not_created};
    }
    return convert_dump(dump, mem, coe);
}

} // namespace tolvane
