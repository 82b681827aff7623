#include "convert.hpp"
#include "lines.hpp"

namespace tolvane {

namespace {

// The conversion's storage is fixed: the loader provides it before the run
// starts, so that a run never needs memory it might not get once the outputs
// have been emptied. One conversion runs at a time.
dump_reader reader;
output_file mem_out;
coe_writer coe_out;

// The quick way, for the lines nearly every dump is made of: converts in place
// the word lines that lie whole in the reader's buffer, while both outputs
// have room for them and the coefficient file has begun, with the places in
// the three buffers kept in registers. It stops at the first line that needs
// more than that, for the careful way to take. Returns how many it converted.
std::int64_t convert_word_lines()
{
    if (!coe_out.coe_started)
        return 0;
    std::size_t next = reader.next;
    const std::size_t end = reader.end;
    std::size_t mem_used = mem_out.used;
    std::size_t coe_used = coe_out.out.used;
    std::int64_t count = 0;
    while (end - next >= lines::longest_word_line
           && mem_used <= output_file::capacity - lines::longest_mem_line
           && coe_used <= output_file::capacity - lines::longest_coe_value) {
        const char* const word = reader.buf + next;
        const lines::word_at found = lines::word_line_at(word);
        if (found.mode == dump_mode::none)
            break;
        lines::with_mode(found.mode, [&](auto m) {
            mem_used = static_cast<std::size_t>(
                lines::put_mem_line<decltype(m)::value>(mem_out.data + mem_used, word) - mem_out.data);
            coe_used = static_cast<std::size_t>(
                lines::put_coe_value<decltype(m)::value>(coe_out.out.data + coe_used, word) - coe_out.out.data);
        });
        next += found.length;
        ++count;
    }
    reader.next = next;
    mem_out.used = mem_used;
    coe_out.out.used = coe_used;
    return count;
}

// Converts lines until the dump ends, a line is no word, the dump cannot be
// read or an output cannot be written: the quick way while it can, the
// careful way for each line it leaves.
conversion convert_lines()
{
    word_line line;
    std::int64_t number = 0;
    for (;;) {
        number += convert_word_lines();
        const read_status status = read_word_line(reader, line);
        if (status == read_status::read_error)
            return {outcome::read_failed};
        if (status == read_status::end_of_dump)
            break;
        ++number;
        const dump_mode mode = dump_mode_of(line.width);
        if (mode == dump_mode::none)
            return {outcome::bad_line, line.width, number, reader.line_offset};
        write_mem_line(mem_out, mode, line);
        write_coe_value(coe_out, mode, line);
        // Once a disk is full there is no point in reading the rest.
        if (mem_out.failed)
            return {outcome::mem_write_failed};
        if (coe_out.out.failed)
            return {outcome::coe_write_failed};
    }
    finish_coe(coe_out);
    return {outcome::done};
}

// Writes out what the output still holds; true when every byte reached the
// stream.
bool finish_output(output_file& out)
{
    const bool written = flush_output(out);
    return std::fflush(out.stream) == 0 && std::ferror(out.stream) == 0 && written;
}

} // namespace

conversion convert_dump(std::FILE* dump, std::FILE* mem, std::FILE* coe)
{
    start_reading(reader, dump);
    start_output(mem_out, mem);
    start_output(coe_out.out, coe);
    coe_out.coe_started = false;

    const conversion converted = convert_lines();
    const bool mem_written = finish_output(mem_out);
    const bool coe_written = finish_output(coe_out.out);
    return with_outputs(converted, mem_written, coe_written);
}

conversion with_outputs(conversion converted, bool mem_complete, bool coe_complete)
{
    if (converted.result == outcome::bad_line || converted.result == outcome::read_failed)
        return converted;
    if (converted.result == outcome::mem_write_failed || !mem_complete)
        return {outcome::mem_write_failed};
    if (converted.result == outcome::coe_write_failed || !coe_complete)
        return {outcome::coe_write_failed};
    return converted;
}

} // namespace tolvane
