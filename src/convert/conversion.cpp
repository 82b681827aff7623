#include "convert.hpp"

namespace tolvane {

namespace {

// The conversion's storage is fixed: the loader provides it before the run
// starts, so that a run never needs memory it might not get once the outputs
// have been emptied. One conversion runs at a time.
dump_reader reader;
output_file mem_out;
coe_writer coe_out;

conversion convert_lines()
{
    word_line line;
    read_status status;
    while ((status = read_word_line(reader, line)) == read_status::line) {
        const dump_mode mode = dump_mode_of(line.width);
        if (mode == dump_mode::none)
            return {outcome::bad_line, line.width};
        write_mem_line(mem_out, line, lane_width_of(mode));
        write_coe_value(coe_out, mode, line);
        // Once a disk is full there is no point in reading the rest. Which
        // output to name is decided when both have been closed.
        if (mem_out.failed || coe_out.out.failed)
            return {outcome::mem_write_failed, 0};
    }
    if (status == read_status::read_error)
        return {outcome::read_failed, 0};
    finish_coe(coe_out);
    return {outcome::done, 0};
}

} // namespace

conversion convert_dump(std::FILE* dump, std::FILE* mem, std::FILE* coe)
{
    start_reading(reader, dump);
    start_output(mem_out, mem);
    start_output(coe_out.out, coe);
    coe_out.coe_started = false;

    conversion result = convert_lines();

    std::fclose(dump);
    const bool mem_written = close_output(mem_out);
    const bool coe_written = close_output(coe_out.out);
    // A bad line or a read error is what the user must hear about first;
    // otherwise a write that did not reach the disk makes the run a failure.
    if (result.result == outcome::done || result.result == outcome::mem_write_failed) {
        if (!mem_written)
            result = {outcome::mem_write_failed, 0};
        else if (!coe_written)
            result = {outcome::coe_write_failed, 0};
    }
    return result;
}

} // namespace tolvane
