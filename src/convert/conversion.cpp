#include "reader.hpp"
#include "writers.hpp"

#include <algorithm>

namespace tolvane {

namespace {

// What the run comes to once both outputs are written out and closed. A bad
// line or a read error is what the user must hear about first: the outputs
// then hold the words before it, as far as the disk took them. Otherwise an
// output that is not complete makes the run a failure of that output, the
// memory file's first.
conversion settle(conversion converted, bool mem_complete, bool coe_complete)
{
    if (converted.result == outcome::bad_line || converted.result == outcome::dump_not_read)
        return converted;
    if (converted.result == outcome::mem_not_written || !mem_complete)
        return {outcome::mem_not_written};
    if (converted.result == outcome::coe_not_written || !coe_complete)
        return {outcome::coe_not_written};
    return converted;
}

} // namespace

// The whole conversion, line by line: each line is decided by its width where
// it lies in the dump's block, and a word line goes from there straight into
// both outputs' buffers, at places kept in locals of the loop. The outputs
// are looked at only every so many steps of the scan: as many as they can
// take, at the most each step may bring, before one may be full; so a block
// of an output is written where it would be if they were looked at before
// every step. It stops at the dump's end, at a line that is no word, and
// when the dump cannot be read or an output cannot be written. Kept out of
// its callers, into which link-time optimization would fold it: the loop
// then shares its registers with theirs, and costs two instructions more a
// word (callgrind).
__attribute__((noinline)) conversion convert_dump(converter& work, std::FILE* dump, std::FILE* mem, std::FILE* coe)
{
    dump_reader reader = start_reading(dump, work);
    output_file mem_file = start_output(mem, work.mem, work.mem_whole);
    output_file coe_file = start_output(coe, work.coe, work.coe_whole);
    char* mem_at = mem_file.data;
    char* coe_at = start_coe(coe_file);
    std::size_t header_length = 0;
    conversion converted{outcome::done};

    // Writes out what is full and tells how many steps go before the next
    // look; none once an output has failed.
    const auto look_at_outputs = [&]() -> std::size_t {
        if (header_length == 0)
            header_length = place_coe_header(coe_file, coe_at);
        mem_at = make_room(mem_file, mem_at);
        coe_at = make_room(coe_file, coe_at);
        // Once a disk is full there is no point in reading the rest.
        if (mem_file.failed || coe_file.failed) {
            converted = {mem_file.failed ? outcome::mem_not_written : outcome::coe_not_written};
            return 0;
        }
        constexpr std::size_t mem_step = words_in_a_step * longest_mem_line;
        constexpr std::size_t coe_step = words_in_a_step * longest_coe_value;
        const auto mem_steps = static_cast<std::size_t>(mem_file.full() - mem_at) / mem_step;
        const auto coe_steps = static_cast<std::size_t>(coe_file.full() - coe_at) / coe_step;
        return std::max<std::size_t>(1, std::min(mem_steps, coe_steps));
    };

    const walk_end ended = walk_lines(
        reader,
        [&](const char* block, std::int64_t start, std::int64_t width, std::int64_t offset)
            __attribute__((always_inline)) {
                switch (dump_mode_of(width)) {
                case dump_mode::hexadecimal_text:
                    put_word<dump_mode::hexadecimal_text>(mem_at, coe_at, block + start);
                    return true;
                case dump_mode::binary_text:
                    put_word<dump_mode::binary_text>(mem_at, coe_at, block + start);
                    return true;
                case dump_mode::none:
                    break;
                }
                converted = {outcome::bad_line, width, 0, offset};
                return false;
            },
        look_at_outputs);
    if (ended == walk_end::read_error)
        converted = {outcome::dump_not_read};
    if (header_length == 0)
        header_length = place_coe_header(coe_file, coe_at);
    if (converted.result == outcome::bad_line) {
        // Every line before it was a word. (No block could have failed to
        // be written: the run would have stopped there.)
        const std::uint64_t mem_length = mem_file.written + static_cast<std::uint64_t>(mem_at - mem_file.begin);
        const std::uint64_t coe_length = coe_file.written + static_cast<std::uint64_t>(coe_at - coe_file.begin);
        const std::uint64_t coe_values = header_length == 0 ? coe_length
                                                            : coe_length - header_length + separator_length;
        converted.line_number = words_written(mem_length, coe_values) + 1;
    }
    if (ended == walk_end::end_of_dump)
        *coe_at++ = ';';

    const bool mem_written = finish_output(mem_file, mem_at);
    const bool coe_written = finish_output(coe_file, coe_at);
    std::fclose(dump);
    const bool mem_closed = std::fclose(mem) == 0;
    const bool coe_closed = std::fclose(coe) == 0;
    return settle(converted, mem_written && mem_closed, coe_written && coe_closed);
}

} // namespace tolvane
