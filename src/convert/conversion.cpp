#include "internal.hpp"

namespace tolvane {

namespace {

// The conversion's buffers are fixed: the loader provides them before the run
// starts, so that a run never needs memory it might not get once the outputs
// have been emptied. One conversion runs at a time.
char dump_buffer[dump_reader::block_size];
char mem_buffer[output_file::capacity];
char coe_buffer[output_file::capacity];

// The whole conversion, line by line: each line is decided where it lies in
// the reader's buffer, and a word line goes from there straight into both
// outputs' buffers. It stops at the dump's end, at a line that is no word,
// and when the dump cannot be read or an output cannot be written.
conversion convert_lines(dump_reader& reader, output_file& mem_out, coe_writer& coe_out)
{
    word_line line{};
    std::int64_t number = 0;
    for (;;) {
        const read_status status = read_word_line(reader, line);
        if (status == read_status::end_of_dump)
            break;
        if (status == read_status::read_error)
            return {outcome::dump_not_read};
        ++number;
        switch (line.mode) {
        case dump_mode::hexadecimal_text:
            write_word<dump_mode::hexadecimal_text>(mem_out, coe_out, line.chars);
            break;
        case dump_mode::binary_text:
            write_word<dump_mode::binary_text>(mem_out, coe_out, line.chars);
            break;
        case dump_mode::none:
            return {outcome::bad_line, line.width, number, line.offset};
        }
        // Once a disk is full there is no point in reading the rest.
        if (mem_out.failed)
            return {outcome::mem_not_written};
        if (coe_out.out.failed)
            return {outcome::coe_not_written};
    }
    finish_coe(coe_out);
    return {outcome::done};
}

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

conversion convert_dump(std::FILE* dump, std::FILE* mem, std::FILE* coe)
{
    dump_reader reader = start_reading(dump, dump_buffer);
    output_file mem_out = start_output(mem, mem_buffer);
    coe_writer coe_out;
    coe_out.out = start_output(coe, coe_buffer);
    coe_out.coe_started = false;

    const conversion converted = convert_lines(reader, mem_out, coe_out);
    const bool mem_written = finish_output(mem_out);
    const bool coe_written = finish_output(coe_out.out);
    std::fclose(dump);
    const bool mem_closed = std::fclose(mem) == 0;
    const bool coe_closed = std::fclose(coe) == 0;
    return settle(converted, mem_written && mem_closed, coe_written && coe_closed);
}

} // namespace tolvane
