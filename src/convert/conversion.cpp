#include "reader.hpp"
#include "writers.hpp"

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
// both outputs' buffers, at places kept in locals of the loop. It stops at the
// dump's end, at a line that is no word, and when the dump cannot be read or
// an output cannot be written.
conversion convert_dump(converter& work, std::FILE* dump, std::FILE* mem, std::FILE* coe)
{
    dump_reader reader = start_reading(dump, work);
    output_file mem_file = start_output(mem, work.mem);
    output_file coe_file = start_output(coe, work.coe);
    char* mem_at = mem_file.data;
    char* coe_at = start_coe(coe_file);
    bool header_placed = false;
    std::int64_t number = 0;
    conversion converted{outcome::done};

    const walk_end ended = walk_lines(
        reader,
        [&](const char* block, std::int64_t start, std::int64_t width, std::int64_t offset)
            __attribute__((always_inline)) {
                ++number;
                switch (dump_mode_of(width)) {
                case dump_mode::hexadecimal_text:
                    mem_at = put_mem_line<dump_mode::hexadecimal_text>(mem_at, block + start);
                    coe_at = put_coe_value<dump_mode::hexadecimal_text>(coe_at, block + start);
                    return true;
                case dump_mode::binary_text:
                    mem_at = put_mem_line<dump_mode::binary_text>(mem_at, block + start);
                    coe_at = put_coe_value<dump_mode::binary_text>(coe_at, block + start);
                    return true;
                case dump_mode::none:
                    break;
                }
                converted = {outcome::bad_line, width, number, offset};
                return false;
            },
        [&] {
            if (!header_placed)
                header_placed = place_coe_header(coe_file, coe_at);
            mem_at = make_room(mem_file, mem_at);
            coe_at = make_room(coe_file, coe_at);
            // Once a disk is full there is no point in reading the rest.
            if (mem_file.failed)
                converted = {outcome::mem_not_written};
            else if (coe_file.failed)
                converted = {outcome::coe_not_written};
            return !mem_file.failed && !coe_file.failed;
        });
    if (ended == walk_end::read_error)
        converted = {outcome::dump_not_read};
    if (!header_placed)
        place_coe_header(coe_file, coe_at);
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
