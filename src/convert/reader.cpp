#include "convert.hpp"
#include "lines.hpp"

#include <cstring>

namespace tolvane {

dump_mode dump_mode_of(std::int64_t width)
{
    for (std::size_t m = 0; m < std::size(mode_formats); ++m) {
        if (width == static_cast<std::int64_t>(mode_formats[m].width))
            return static_cast<dump_mode>(m);
    }
    return dump_mode::none;
}

namespace {

// Finds the first LF in [from, to), or nullptr. Word lines are short, so on
// little-endian machines eight characters are tested at a time in a register
// before the library's search is called for the rest.
const char* find_line_end(const char* from, const char* to)
{
#if defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    for (int round = 0; round < 5 && to - from >= 8; ++round, from += 8) {
        if (const std::uint64_t found = lines::line_feeds_in(lines::load8(from)))
            return from + __builtin_ctzll(found) / 8;
    }
#endif
    return static_cast<const char*>(std::memchr(from, '\n', static_cast<std::size_t>(to - from)));
}

// Moves the unfinished line to the front of the buffer and reads the next block
// behind it. A line already too long to be a word is not kept: all but its last
// character are counted and dropped, the last kept in case it is the CR of a
// CR LF that the next block completes.
void refill(dump_reader& reader)
{
    std::size_t pending = reader.end - reader.next;
    if (pending > dump_reader::longest_kept) {
        reader.skipped += static_cast<std::int64_t>(pending - 1);
        reader.base += static_cast<std::int64_t>(reader.end - 1);
        reader.buf[0] = reader.buf[reader.end - 1];
        pending = 1;
    } else {
        reader.base += static_cast<std::int64_t>(reader.next);
        if (pending > 0)
            std::memmove(reader.buf, reader.buf + reader.next, pending);
    }
    reader.next = 0;
    reader.end = pending;

    const std::size_t wanted = dump_reader::block_size - pending;
    const std::size_t got = std::fread(reader.buf + pending, 1, wanted, reader.stream);
    reader.end += got;
    if (got < wanted) {
        reader.failed = std::ferror(reader.stream) != 0;
        reader.at_eof = !reader.failed;
    }
}

// Hands out the line whose kept characters, `length` of them, begin at
// `start`, and goes on after the `used` characters of it in the buffer.
void hand_out(dump_reader& reader, word_line& line, const char* start, std::size_t length,
              std::size_t used)
{
    line.chars = start;
    line.width = reader.skipped + static_cast<std::int64_t>(length);
    reader.line_offset = reader.base + (start - reader.buf) - reader.skipped;
    reader.skipped = 0;
    reader.next += used;
}

} // namespace

void start_reading(dump_reader& reader, std::FILE* dump)
{
    reader.stream = dump;
    reader.next = 0;
    reader.end = 0;
    reader.skipped = 0;
    reader.base = 0;
    reader.line_offset = 0;
    reader.at_eof = false;
    reader.failed = false;
    // The dump is read in large blocks straight into the reader's buffer.
    std::setvbuf(dump, nullptr, _IONBF, 0);
}

read_status read_word_line(dump_reader& reader, word_line& line)
{
    for (;;) {
        const char* start = reader.buf + reader.next;
        const std::size_t pending = reader.end - reader.next;
        if (const char* lf = find_line_end(start, start + pending)) {
            auto length = static_cast<std::size_t>(lf - start);
            const std::size_t used = length + 1;
            if (length > 0 && lf[-1] == '\r')
                --length;
            hand_out(reader, line, start, length, used);
            return read_status::line;
        }
        if (reader.failed)
            return read_status::read_error;
        if (reader.at_eof) {
            if (pending == 0 && reader.skipped == 0)
                return read_status::end_of_dump;
            // The last line has no line end: every character of it counts.
            hand_out(reader, line, start, pending, pending);
            return read_status::line;
        }
        refill(reader);
    }
}

} // namespace tolvane
