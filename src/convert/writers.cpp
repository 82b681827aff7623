#include "writers.hpp"

#include <cstdlib>

#include <cerrno>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tolvane {

namespace {

// Cuts the file behind a stream back to `size` characters, where it is a
// file that can be cut; any other keeps what it has.
void cut_back(std::FILE* stream, std::uint64_t size)
{
#ifdef _WIN32
    const bool cut = _chsize_s(_fileno(stream), static_cast<long long>(size)) == 0;
#else
    const bool cut = ftruncate(fileno(stream), static_cast<off_t>(size)) == 0;
#endif
    static_cast<void>(cut);
}

// Flushes what was written to a file on a disk all the way to the disk,
// since storage that runs out only when it writes its cache back says so
// only here; false when it could not. A pipe or a device has nothing to
// flush, nor has a file system that cannot be asked to.
bool flush_to_disk(std::FILE* stream)
{
#ifdef _WIN32
    const auto file = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    return GetFileType(file) != FILE_TYPE_DISK || FlushFileBuffers(file) != 0;
#else
    const int fd = fileno(stream);
    struct stat file {};
    if (fd < 0 || fstat(fd, &file) != 0 || !S_ISREG(file.st_mode))
        return true;
#if defined(__linux__)
    const int synced = fdatasync(fd);
#else
    const int synced = fsync(fd);
#endif
    return synced == 0 || errno == EINVAL || errno == ENOTSUP || errno == EOPNOTSUPP || errno == ENOSYS;
#endif
}

template <std::size_t length>
char* put(char* to, const char* from)
{
    std::memcpy(to, from, length);
    return to + length;
}

template <dump_mode mode>
void put_coe_header(char* to)
{
    constexpr std::string_view radix = format_of(mode).radix;
    to = put<radix_line.size()>(to, radix_line.data());
    to = put<radix.size()>(to, radix.data());
    *to++ = ';';
    to = put<line_end.size()>(to, line_end.data());
    to = put<vector_line.size()>(to, vector_line.data());
    put<line_end.size()>(to, line_end.data());
}

} // namespace

output_file start_output(std::FILE* stream, char* buffer, std::atomic<std::uint64_t>& whole)
{
    // Lines are put together in the output's own buffer and written in blocks.
    std::setvbuf(stream, nullptr, _IONBF, 0);
    whole.store(0, std::memory_order_release);
    return {stream, buffer, buffer, 0, false, &whole};
}

char* write_block(output_file& out, const char* end)
{
    const auto length = static_cast<std::size_t>(end - out.begin);
    // Every step is given its room before its lines are put together, so
    // this never happens; should a change ever break that, the run stops
    // here rather than write what lies beyond the buffer into the file.
    if (end > out.data + output_file::capacity + converter::output_margin)
        std::abort();
    const char* const block = out.begin;
    out.begin = out.data;
    if (out.failed || length == 0)
        return out.data;
    if (std::fwrite(block, 1, length, out.stream) != length) {
        out.failed = true;
        cut_back(out.stream, out.written);
        return out.data;
    }
    out.written += length;
    out.whole->store(out.written, std::memory_order_release);
    return out.data;
}

bool finish_output(output_file& out, const char* end)
{
    write_block(out, end);
    if (out.failed || std::fflush(out.stream) != 0 || std::ferror(out.stream) != 0)
        return false;
    if (!flush_to_disk(out.stream)) {
        // Which of its blocks reached the disk is not known: none is kept,
        // rather than lines that read back as zeros.
        out.failed = true;
        out.whole->store(0, std::memory_order_release);
        cut_back(out.stream, 0);
        return false;
    }
    return true;
}

char* start_coe(output_file& coe)
{
    coe.begin = coe.data + longest_coe_header;
    return coe.begin;
}

std::size_t place_coe_header(output_file& coe, const char* at)
{
    char* const first_separator = coe.data + longest_coe_header;
    if (at == first_separator)
        return 0;
    // The first value's mode, told by its length: one of the narrower mode
    // ends where the place is now, or where the next separator begins, whose
    // line end lies where a value of the wider mode would still go on (a word
    // holds no LF).
    char* const value = first_separator + separator_length;
    constexpr std::size_t narrow = format_of(narrowest_mode()).width;
    const bool narrower = at == value + narrow || value[narrow + separator_length - 1] == '\n';
    if (narrower) {
        coe.begin = value - coe_header_length<narrowest_mode()>;
        put_coe_header<narrowest_mode()>(coe.begin);
        return coe_header_length<narrowest_mode()>;
    }
    coe.begin = value - coe_header_length<widest_mode()>;
    put_coe_header<widest_mode()>(coe.begin);
    return coe_header_length<widest_mode()>;
}

std::int64_t words_written(std::uint64_t mem_length, std::uint64_t coe_values)
{
    // m0 n0 + m1 n1 = mem_length and c0 n0 + c1 n1 = coe_values, solved.
    static_assert(std::size(mode_formats) == 2, "two lengths tell the counts of two modes");
    constexpr auto m0 = static_cast<std::int64_t>(mem_line<dump_mode::hexadecimal_text>::length);
    constexpr auto m1 = static_cast<std::int64_t>(mem_line<dump_mode::binary_text>::length);
    constexpr auto c0 = static_cast<std::int64_t>(separator_length + format_of(dump_mode::hexadecimal_text).width);
    constexpr auto c1 = static_cast<std::int64_t>(separator_length + format_of(dump_mode::binary_text).width);
    constexpr std::int64_t determinant = m0 * c1 - m1 * c0;
    static_assert(determinant != 0, "the two modes add to the outputs in different proportions");
    const auto mem = static_cast<std::int64_t>(mem_length);
    const auto coe = static_cast<std::int64_t>(coe_values);
    const std::int64_t n0 = (mem * c1 - m1 * coe) / determinant;
    const std::int64_t n1 = (m0 * coe - mem * c0) / determinant;
    return n0 + n1;
}

} // namespace tolvane
