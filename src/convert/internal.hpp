// How the conversion reads a dump and writes its two outputs: the table of
// the two modes, the one decision that every line of a dump passes, the
// reader that keeps enough of the dump in view for it, and the writers of
// both outputs. Internal to the conversion library: conversion.cpp puts the
// pieces together, and only tests look at them one by one.
#pragma once

#include "convert.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string_view>
#include <type_traits>
#include <utility>

namespace tolvane {

// The line end written to both outputs: what a text file has on this
// platform, so that the files look native to the editors beside them.
#ifdef _WIN32
inline constexpr std::string_view line_end = "\r\n";
#else
inline constexpr std::string_view line_end = "\n";
#endif

// --- The two modes ---------------------------------------------------------

// The two text modes MARS dumps words in, told apart by the width of a line.
enum class dump_mode { hexadecimal_text, binary_text, none };

// What sets the modes apart, said once for every reader and writer.
struct mode_format {
    std::size_t width;      // characters of a word line
    std::size_t lane_width; // characters that spell one byte
    std::string_view radix; // of the coefficient file, as it writes it
};

inline constexpr mode_format mode_formats[] = {
    {8, 2, "16"}, // Hexadecimal Text
    {32, 8, "2"}, // Binary Text
};
static_assert(std::size(mode_formats) == static_cast<std::size_t>(dump_mode::none),
              "one format for each mode, in the order of dump_mode");

constexpr const mode_format& format_of(dump_mode mode)
{
    return mode_formats[static_cast<std::size_t>(mode)];
}

// The mode of a word line of this width, or none.
constexpr dump_mode dump_mode_of(std::int64_t width)
{
    for (std::size_t m = 0; m < std::size(mode_formats); ++m) {
        if (width == static_cast<std::int64_t>(mode_formats[m].width))
            return static_cast<dump_mode>(m);
    }
    return dump_mode::none;
}

constexpr bool every_word_is_four_lanes()
{
    for (const mode_format& format : mode_formats) {
        if (format.width != 4 * format.lane_width)
            return false;
    }
    return true;
}
static_assert(every_word_is_four_lanes(), "a word is four bytes");

// The mode whose words are widest, and so are the longest pieces written.
constexpr dump_mode widest_mode()
{
    std::size_t widest = 0;
    for (std::size_t m = 1; m < std::size(mode_formats); ++m) {
        if (mode_formats[m].width > mode_formats[widest].width)
            widest = m;
    }
    return static_cast<dump_mode>(widest);
}

// The most characters a word line takes in the dump, with a CR LF line end.
// Whatever a line is, the first this many of its characters decide it.
inline constexpr std::size_t longest_word_line = format_of(widest_mode()).width + 2;

// --- The one decision --------------------------------------------------------

// The LFs among the eight characters at `from`: a byte of the result has its
// high bit set where an LF stands. The lowest such byte is the first LF;
// bytes above it may be marked wrongly.
inline std::uint64_t line_feeds_in(const char* from)
{
    constexpr std::uint64_t ones = 0x0101010101010101;
    std::uint64_t chunk;
    std::memcpy(&chunk, from, sizeof chunk);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    // The first character in the lowest byte, on any machine.
    chunk = __builtin_bswap64(chunk);
#endif
    chunk ^= ones * '\n';
    return (chunk - ones) & ~chunk & (ones * 0x80);
}

// Where the first LF stands among `count` characters, or `count` when there
// is none: eight characters at a time, then the rest one by one.
inline std::size_t find_line_feed(const char* from, std::size_t count)
{
    std::size_t at = 0;
#pragma GCC unroll 8
    for (; count - at >= 8; at += 8) {
        if (const std::uint64_t found = line_feeds_in(from + at))
            return at + static_cast<std::size_t>(__builtin_ctzll(found)) / 8;
    }
    for (; at < count; ++at) {
        if (from[at] == '\n')
            break;
    }
    return at;
}

// Whether the `width` characters at `from` hold an LF: sixteen characters at
// a time in a vector register where the machine has them (in two ordinary
// ones where it has not), eight at a time for the rest.
template <std::size_t width>
inline bool line_feed_among(const char* from)
{
    static_assert(width % 8 == 0, "words are tested eight characters at a time");
    using chunk16 = signed char __attribute__((vector_size(16)));
    chunk16 found16{};
    std::size_t at = 0;
    for (; width - at >= 16; at += 16) {
        chunk16 chunk;
        std::memcpy(&chunk, from + at, sizeof chunk);
        found16 |= chunk == '\n';
    }
    std::uint64_t found[2];
    std::memcpy(found, &found16, sizeof found);
    for (; at < width; at += 8)
        found[0] |= line_feeds_in(from + at);
    return (found[0] | found[1]) != 0;
}

// A line of the dump as the decision sees it: where it ends and its mode, or,
// for a line wider than any word whose end is not in view, nothing yet.
struct line_decision {
    bool decided;
    dump_mode mode;
    std::size_t width;  // characters before the line end
    std::size_t length; // characters with the line end
};

// Whether the line at `from` is a word line of the m-th mode: the line ends
// right after the word's width, with LF or CR LF or the end of the dump, and
// holds no LF before.
template <std::size_t m>
inline bool word_of_mode(const char* from, std::size_t in_view, bool dump_ends, line_decision& decided)
{
    constexpr std::size_t width = mode_formats[m].width;
    std::size_t length = 0;
    if (in_view > width && from[width] == '\n' && from[width - 1] != '\r')
        length = width + 1;
    else if (in_view > width + 1 && from[width] == '\r' && from[width + 1] == '\n')
        length = width + 2;
    else if (dump_ends && in_view == width)
        length = width;
    if (length == 0 || line_feed_among<width>(from))
        return false;
    decided = {true, static_cast<dump_mode>(m), width, length};
    return true;
}

template <std::size_t... m>
inline bool word_of_any_mode(const char* from, std::size_t in_view, bool dump_ends, line_decision& decided,
                             std::index_sequence<m...>)
{
    return (word_of_mode<m>(from, in_view, dump_ends, decided) || ...);
}

// Decides the line at `from`, of which `in_view` characters are in view: at
// least `longest_word_line`, or all that the dump still holds when
// `dump_ends`. A line ends at an LF, and a CR just before the LF belongs to
// the line end; a last line without one ends with the dump. Its width alone
// gives its mode: a line that ends where a word of some mode ends is that
// word, and any other is measured to its end, where that is in view.
inline line_decision decide_line(const char* from, std::size_t in_view, bool dump_ends)
{
    line_decision decided{false, dump_mode::none, 0, 0};
    if (word_of_any_mode(from, in_view, dump_ends, decided, std::make_index_sequence<std::size(mode_formats)>{}))
        return decided;
    const std::size_t look = std::min(in_view, longest_word_line);
    const std::size_t lf = find_line_feed(from, look);
    if (lf < look) {
        const std::size_t width = lf > 0 && from[lf - 1] == '\r' ? lf - 1 : lf;
        return {true, dump_mode_of(static_cast<std::int64_t>(width)), width, lf + 1};
    }
    if (dump_ends && look == in_view)
        return {true, dump_mode_of(static_cast<std::int64_t>(in_view)), in_view, in_view};
    return decided;
}

// --- Reading -------------------------------------------------------------------

// Builds for fuzzing shrink the blocks, so that lines meet block boundaries at
// every possible place.
#ifndef TOLVANE_READ_BLOCK_SIZE
#define TOLVANE_READ_BLOCK_SIZE (std::size_t{1} << 18)
#endif
#ifndef TOLVANE_WRITE_BLOCK_SIZE
#define TOLVANE_WRITE_BLOCK_SIZE (std::size_t{1} << 17)
#endif

// One line of the dump without its line end. A word line's characters stay in
// the reader's buffer, valid until the next read; a line that is no word
// keeps only its width and its place.
struct word_line {
    const char* chars;
    std::int64_t width;
    std::int64_t offset; // of its first character in the dump
    dump_mode mode;
};

enum class read_status { line, end_of_dump, read_error };

// Where the reader stands in the dump, which it reads in large blocks into a
// buffer of the conversion's. It keeps at least `longest_word_line` of the
// dump in view, or the rest of it, so that every line can be decided where it
// lies in the buffer. The conversion keeps the reader in a local of its loop,
// where the compiler can keep it in registers, so what is done only now and
// then takes the reader and gives it back by value.
struct dump_reader {
    static constexpr std::size_t block_size = TOLVANE_READ_BLOCK_SIZE;
    static_assert(block_size >= 2 * longest_word_line, "a block holds what is kept in view and more");

    std::FILE* stream;
    char* buf;         // block_size characters
    std::size_t next;  // first character not read yet in buf
    std::size_t end;   // one past the last character in buf
    std::int64_t base; // where buf[0] stands in the dump
    bool at_eof;       // the dump has no more than buf holds
    bool failed;       // nor can more of it be read
};

// A reader at the start of the dump, with `buffer` for its blocks.
inline dump_reader start_reading(std::FILE* dump, char* buffer)
{
    // The dump is read in large blocks straight into the reader's buffer.
    std::setvbuf(dump, nullptr, _IONBF, 0);
    return {dump, buffer, 0, 0, 0, false, false};
}

// Moves what is left in view to the front of the buffer and reads behind it,
// until `longest_word_line` characters are in view or the dump can give no
// more.
dump_reader read_more(dump_reader reader);

struct measured_line {
    dump_reader reader;
    word_line line;
    read_status status;
};

// The long way, for a line wider than any word whose end is not in view:
// counts its characters to its end, without keeping them.
measured_line measure_line(dump_reader reader);

// Hands out the line decided at the reader's place, and goes on after it.
inline read_status hand_out(dump_reader& reader, word_line& line, const line_decision& decided)
{
    if (!decided.decided) {
        const measured_line measured = measure_line(reader);
        reader = measured.reader;
        line = measured.line;
        return measured.status;
    }
    line.chars = reader.buf + reader.next;
    line.width = static_cast<std::int64_t>(decided.width);
    line.offset = reader.base + static_cast<std::int64_t>(reader.next);
    line.mode = decided.mode;
    reader.next += decided.length;
    return read_status::line;
}

// Hands out the next line: a word line in place, or the width and place of
// any other. Nearly every line lies whole in view, and is decided there on
// the first `longest_word_line` of its characters; near the end of what is in
// view the reader reads on first, and decides on what there is.
inline read_status read_word_line(dump_reader& reader, word_line& line)
{
    if (reader.end - reader.next >= longest_word_line)
        return hand_out(reader, line, decide_line(reader.buf + reader.next, longest_word_line, false));
    // Through a copy, so that the reader itself is never given away and can
    // stay in registers.
    const dump_reader read_on = read_more(reader);
    reader = read_on;
    const std::size_t in_view = reader.end - reader.next;
    if (in_view == 0)
        return reader.failed ? read_status::read_error : read_status::end_of_dump;
    return hand_out(reader, line, decide_line(reader.buf + reader.next, in_view, reader.at_eof));
}

// --- Writing -------------------------------------------------------------------

// An output file, written in large blocks from a buffer of the conversion's,
// in which each line is assembled in place. A block always ends where a
// piece ends: after a line of the memory file, after a value of the
// coefficient file. `failed` is set, and stays set, on the first write that
// does not go through; nothing is written after it. Like the reader, it is
// kept in a local of the conversion's loop and passed by value to what is
// done now and then.
struct output_file {
    static constexpr std::size_t capacity = TOLVANE_WRITE_BLOCK_SIZE;

    std::FILE* stream;
    char* data;            // capacity characters
    char* at;              // the first one not written yet
    std::uint64_t written; // characters of the blocks written in full
    bool failed;
};

// An output that writes to this stream, with `buffer` for its blocks.
inline output_file start_output(std::FILE* stream, char* buffer)
{
    // Lines are assembled in the output's own buffer and written in blocks.
    std::setvbuf(stream, nullptr, _IONBF, 0);
    return {stream, buffer, buffer, 0, false};
}

// Writes what is buffered to the stream, and empties the buffer. A write
// that does not go through in full sets `failed` and cuts the file back to
// the blocks written in full before it, where the file can be cut (a pipe or
// a device keeps what went through): part of a line would be a wrong byte to
// whoever reads the file.
output_file write_buffered(output_file out);

// Writes out what is buffered and what the stream holds; true when every byte
// written so far has gone through.
bool finish_output(output_file out);

template <std::size_t length>
inline char* put(char* to, const char* from)
{
    std::memcpy(to, from, length);
    return to + length;
}

inline char* put_line_end(char* to)
{
    return put<line_end.size()>(to, line_end.data());
}

// Room for a piece of at most `longest` characters after what is buffered,
// writing the buffer out first when it is short. This is the output's one
// check of its room.
template <std::size_t longest>
inline char* room_for(output_file& out)
{
    static_assert(longest <= output_file::capacity, "a block holds the longest piece");
    if (out.at > out.data + (output_file::capacity - longest)) {
        const output_file written = write_buffered(out);
        out = written;
    }
    return out.at;
}

// The memory file's line for a word: byte lanes 3, 2, 1, 0, each followed by
// a blank, then a line end.
template <dump_mode mode>
constexpr std::size_t mem_line_length = 4 * (format_of(mode).lane_width + 1) + line_end.size();

template <dump_mode mode, std::size_t... k>
inline char* put_lanes_reversed(char* to, const char* word, std::index_sequence<k...>)
{
    constexpr std::size_t lane = format_of(mode).lane_width;
    ((put<lane>(to + k * (lane + 1), word + (3 - k) * lane), to[k * (lane + 1) + lane] = ' '), ...);
    return to + 4 * (lane + 1);
}

template <dump_mode mode>
inline char* put_mem_line(char* to, const char* word)
{
    return put_line_end(put_lanes_reversed<mode>(to, word, std::make_index_sequence<4>{}));
}

inline constexpr std::size_t longest_mem_line = mem_line_length<widest_mode()>;

template <dump_mode mode>
inline void write_mem_line(output_file& mem, const char* word)
{
    mem.at = put_mem_line<mode>(room_for<longest_mem_line>(mem), word);
}

// The coefficient file: a radix header before the first value, a separator
// before every other, the words as the dump spells them, and a semicolon.
struct coe_writer {
    output_file out;
    bool coe_started;
};

inline constexpr std::string_view radix_line = "memory_initialization_radix=";
inline constexpr std::string_view vector_line = "memory_initialization_vector=";

template <dump_mode mode>
constexpr std::size_t coe_header_length = radix_line.size() + format_of(mode).radix.size() + 1 + line_end.size()
    + vector_line.size() + line_end.size();

template <dump_mode mode>
inline char* put_coe_header(char* to)
{
    constexpr std::string_view radix = format_of(mode).radix;
    to = put<radix_line.size()>(to, radix_line.data());
    to = put<radix.size()>(to, radix.data());
    *to++ = ';';
    to = put_line_end(to);
    to = put<vector_line.size()>(to, vector_line.data());
    return put_line_end(to);
}

// The longest piece of the coefficient file: the header and the first word.
inline constexpr std::size_t longest_coe_piece = coe_header_length<widest_mode()> + format_of(widest_mode()).width;

template <dump_mode mode>
inline void write_coe_value(coe_writer& coe, const char* word)
{
    constexpr std::size_t width = format_of(mode).width;
    char* to = room_for<longest_coe_piece>(coe.out);
    if (coe.coe_started) {
        *to = ',';
        coe.out.at = put<width>(put_line_end(to + 1), word);
    } else {
        coe.out.at = put<width>(put_coe_header<mode>(to), word);
        coe.coe_started = true;
    }
}

// Writes a word line to both outputs, each piece of the length of its mode.
template <dump_mode mode>
inline void write_word(output_file& mem, coe_writer& coe, const char* word)
{
    write_mem_line<mode>(mem, word);
    write_coe_value<mode>(coe, word);
}

inline void finish_coe(coe_writer& coe)
{
    coe.out.at = put<1>(room_for<longest_coe_piece>(coe.out), ";");
}

} // namespace tolvane
