#include "convert.hpp"
#include "lines.hpp"

#include <cstdlib>

namespace tolvane {

namespace {

// Room for a piece of at most `longest` characters after what is buffered,
// writing the buffer out first when it is short. The bound is plain to the
// compiler, so that it can see every copy of a fixed length into the room fit.
template <std::size_t longest>
char* room_for(output_file& out)
{
    static_assert(longest <= output_file::capacity, "a block holds the piece");
    std::size_t used = out.used;
    if (used > output_file::capacity - longest) {
        flush_output(out);
        used = 0;
    }
    return out.data + used;
}

// Ends a piece written into the room, just before `end`.
void keep(output_file& out, const char* end)
{
    out.used = static_cast<std::size_t>(end - out.data);
}

template <dump_mode mode>
void write_mem_line_of(output_file& mem, const char* word)
{
    keep(mem, lines::put_mem_line<mode>(room_for<lines::mem_line_length<mode>>(mem), word));
}

constexpr std::string_view radix_line = "memory_initialization_radix=";
constexpr std::string_view vector_line = "memory_initialization_vector=";

template <dump_mode mode>
constexpr std::size_t coe_header_length =
    radix_line.size() + format_of(mode).radix.size() + 1 + vector_line.size() + 2 * line_end.size();

// The radix header and the first value, or a separator and a later one.
template <dump_mode mode>
void write_coe_value_of(coe_writer& coe, const char* word)
{
    using lines::put;
    using lines::put_line_end;
    if (coe.coe_started) {
        keep(coe.out, lines::put_coe_value<mode>(room_for<lines::coe_value_length<mode>>(coe.out), word));
        return;
    }
    constexpr std::string_view radix = format_of(mode).radix;
    char* __restrict to = room_for<coe_header_length<mode> + format_of(mode).width>(coe.out);
    to = put<radix_line.size()>(to, radix_line.data());
    to = put<radix.size()>(to, radix.data());
    *to++ = ';';
    to = put_line_end(put<vector_line.size()>(put_line_end(to), vector_line.data()));
    keep(coe.out, put<format_of(mode).width>(to, word));
    coe.coe_started = true;
}

} // namespace

void start_output(output_file& out, std::FILE* stream)
{
    out.stream = stream;
    out.used = 0;
    out.failed = false;
    // Lines are assembled in the output's own buffer and written in blocks.
    std::setvbuf(stream, nullptr, _IONBF, 0);
}

bool flush_output(output_file& out)
{
    // Every piece is given its room before it is written, so this never
    // happens; should a change ever break that, the run stops here rather
    // than write what lies beyond the buffer into the file.
    if (out.used > output_file::capacity)
        std::abort();
    if (out.used > 0 && !out.failed
        && std::fwrite(out.data, 1, out.used, out.stream) != out.used)
        out.failed = true;
    out.used = 0;
    return !out.failed;
}

void write_mem_line(output_file& mem, dump_mode mode, const word_line& line)
{
    lines::with_mode(mode, [&](auto m) { write_mem_line_of<decltype(m)::value>(mem, line.chars); });
}

void write_coe_value(coe_writer& coe, dump_mode mode, const word_line& line)
{
    lines::with_mode(mode, [&](auto m) { write_coe_value_of<decltype(m)::value>(coe, line.chars); });
}

void finish_coe(coe_writer& coe)
{
    keep(coe.out, lines::put<1>(room_for<1>(coe.out), ";"));
}

} // namespace tolvane
