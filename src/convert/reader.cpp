#include "internal.hpp"

namespace tolvane {

namespace {

// Lets go of the characters before `next`: what is left moves to the front.
void drop_what_was_read(dump_reader& reader)
{
    const std::size_t left = reader.end - reader.next;
    if (left > 0 && reader.next > 0)
        std::memmove(reader.buf, reader.buf + reader.next, left);
    reader.base += static_cast<std::int64_t>(reader.next);
    reader.next = 0;
    reader.end = left;
}

// Reads behind what the buffer holds, as much as it takes.
void read_block(dump_reader& reader)
{
    const std::size_t wanted = dump_reader::block_size - reader.end;
    const std::size_t got = std::fread(reader.buf + reader.end, 1, wanted, reader.stream);
    reader.end += got;
    if (got < wanted) {
        reader.failed = std::ferror(reader.stream) != 0;
        reader.at_eof = !reader.failed;
    }
}

} // namespace

dump_reader read_more(dump_reader reader)
{
    while (reader.end - reader.next < longest_word_line && !reader.at_eof && !reader.failed) {
        drop_what_was_read(reader);
        read_block(reader);
    }
    return reader;
}

measured_line measure_line(dump_reader reader)
{
    word_line line{};
    line.offset = reader.base + static_cast<std::int64_t>(reader.next);
    std::int64_t counted = 0;
    bool after_cr = false; // the last character counted was a CR
    for (;;) {
        const char* from = reader.buf + reader.next;
        const std::size_t in_view = reader.end - reader.next;
        if (const void* found = std::memchr(from, '\n', in_view)) {
            const auto before = static_cast<std::size_t>(static_cast<const char*>(found) - from);
            const bool cr_lf = before > 0 ? from[before - 1] == '\r' : after_cr;
            line.width = counted + static_cast<std::int64_t>(before) - (cr_lf ? 1 : 0);
            reader.next += before + 1;
            break;
        }
        counted += static_cast<std::int64_t>(in_view);
        if (in_view > 0)
            after_cr = from[in_view - 1] == '\r';
        reader.next = reader.end;
        if (reader.failed)
            return {reader, line, read_status::read_error};
        if (reader.at_eof) {
            // The last line has no line end: every character of it counts.
            line.width = counted;
            break;
        }
        drop_what_was_read(reader);
        read_block(reader);
    }
    line.mode = dump_mode_of(line.width);
    return {reader, line, read_status::line};
}

} // namespace tolvane
