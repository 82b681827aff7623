// Read and write errors in the middle of a run, from streams that fail on
// purpose: the dump breaks after some bytes, an output refuses bytes beyond a
// limit or fails to close.
#include "convert/convert.hpp"
#include "dump_model.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#ifdef __GLIBC__
#include <sys/types.h>

namespace tolvane::testing {
namespace {

using tolvane::testing::operator<<;

// A dump that yields `bytes` and then a read error.
struct breaking_dump {
    std::string bytes;
    std::size_t offset = 0;
};

ssize_t read_then_break(void* cookie, char* to, std::size_t size)
{
    auto& dump = *static_cast<breaking_dump*>(cookie);
    if (dump.offset == dump.bytes.size())
        return -1;
    const std::size_t count = std::min(size, dump.bytes.size() - dump.offset);
    std::memcpy(to, dump.bytes.data() + dump.offset, count);
    dump.offset += count;
    return static_cast<ssize_t>(count);
}

// An output that takes at most `limit` bytes, may refuse one write of all
// and then take the rest again, and may fail to close.
struct failing_output {
    std::size_t limit = static_cast<std::size_t>(-1);
    bool close_fails = false;
    std::string written;
    int refused_write = -1; // counted from 0
    int writes = 0;
};

// A write that fails returns 0, as fopencookie requires: glibc takes a
// negative count for a huge one and reads past the caller's buffer.
ssize_t write_up_to_limit(void* cookie, const char* from, std::size_t size)
{
    auto& out = *static_cast<failing_output*>(cookie);
    if (out.written.size() + size > out.limit || out.writes++ == out.refused_write) {
        errno = ENOSPC;
        return 0;
    }
    out.written.append(from, size);
    return static_cast<ssize_t>(size);
}

int close_output_stream(void* cookie)
{
    return static_cast<failing_output*>(cookie)->close_fails ? -1 : 0;
}

std::FILE* open_breaking_dump(breaking_dump& dump)
{
    return fopencookie(&dump, "r", {read_then_break, nullptr, nullptr, nullptr});
}

std::FILE* open_failing_output(failing_output& out)
{
    return fopencookie(&out, "w", {nullptr, write_up_to_limit, nullptr, close_output_stream});
}

constexpr std::size_t unlimited = static_cast<std::size_t>(-1);

// The blocks every conversion of these tests works in, one after the other.
converter& work()
{
    static const auto blocks = std::make_unique<converter>();
    return *blocks;
}

std::string hex_lines(int count)
{
    std::string lines;
    for (int i = 0; i < count; ++i)
        lines += "2008000a\n";
    return lines;
}

TEST(read_errors, stop_the_run_and_keep_the_lines_before)
{
    breaking_dump dump{"2008000a\n2009fffb\n0109"};
    failing_output mem;
    failing_output coe;
    const conversion result = convert_dump(work(), open_breaking_dump(dump), open_failing_output(mem),
                                           open_failing_output(coe));
    EXPECT_EQ(result.result, outcome::dump_not_read);
    EXPECT_EQ(mem.written, "0a 00 08 20 \nfb ff 09 20 \n");
    EXPECT_EQ(coe.written, hex_header + "2008000a,\n2009fffb");
}

TEST(read_errors, at_the_first_byte_leave_both_outputs_empty)
{
    breaking_dump dump;
    failing_output mem;
    failing_output coe;
    EXPECT_EQ(convert_dump(work(), open_breaking_dump(dump), open_failing_output(mem), open_failing_output(coe)).result,
              outcome::dump_not_read);
    EXPECT_EQ(mem.written, "");
    EXPECT_EQ(coe.written, "");
}

struct write_failure_case {
    const char* name;
    int lines;
    failing_output mem;
    failing_output coe;
    outcome expected;
};

class write_errors : public ::testing::TestWithParam<write_failure_case> {};

TEST_P(write_errors, are_never_done)
{
    write_failure_case row = GetParam();
    breaking_dump dump{hex_lines(row.lines)};
    // The dump ends in a read error, which must not be reached once a write
    // has failed in the middle; for short dumps it is replaced by a clean end.
    std::FILE* in = row.lines > 50000 ? open_breaking_dump(dump) : fmemopen(dump.bytes.data(), dump.bytes.size(), "r");
    EXPECT_EQ(convert_dump(work(), in, open_failing_output(row.mem), open_failing_output(row.coe)).result,
              row.expected);
}

INSTANTIATE_TEST_SUITE_P(
    converter, write_errors,
    ::testing::Values(
        write_failure_case{"mem_header", 3, {0, false, {}}, {}, outcome::mem_not_written},
        write_failure_case{"coe_header", 3, {}, {0, false, {}}, outcome::coe_not_written},
        write_failure_case{"mem_middle", 100000, {300000, false, {}}, {}, outcome::mem_not_written},
        write_failure_case{"coe_middle", 100000, {}, {300000, false, {}}, outcome::coe_not_written},
        write_failure_case{"mem_close", 3, {unlimited, true, {}}, {}, outcome::mem_not_written},
        write_failure_case{"coe_close", 3, {}, {unlimited, true, {}}, outcome::coe_not_written},
        write_failure_case{"both_name_the_memory_file", 3, {0, false, {}}, {0, false, {}}, outcome::mem_not_written},
        write_failure_case{"empty_dump_coe", 0, {}, {0, false, {}}, outcome::coe_not_written}),
    case_name{});

// A read error outranks an output that failed too, as a bad line does: the
// dump is what the user must mend first.
TEST(read_errors, outrank_a_failed_output)
{
    breaking_dump dump{hex_lines(50).substr(0, 200)};
    failing_output mem{0, false, {}};
    failing_output coe;
    EXPECT_EQ(convert_dump(work(), open_breaking_dump(dump), open_failing_output(mem), open_failing_output(coe)).result,
              outcome::dump_not_read);
}

// A read error right after a line as wide as a word: that line had no line
// end, and the dump no end, so it is no word.
TEST(read_errors, right_after_a_word_wide_line_leave_it_out)
{
    breaking_dump dump{std::string{"2008000a\n2009fffb\n"}.substr(0, 17)};
    failing_output mem;
    failing_output coe;
    EXPECT_EQ(convert_dump(work(), open_breaking_dump(dump), open_failing_output(mem), open_failing_output(coe)).result,
              outcome::dump_not_read);
    EXPECT_EQ(mem.written, "0a 00 08 20 \n");
}

// A read error right after a line of each length, with a CR or without:
// the line has no end, so it is no word, and the run says the dump could not
// be read, with the word before it written.
struct cut_line_case {
    const char* name;
    std::string line;
};

class cut_lines : public ::testing::TestWithParam<cut_line_case> {};

TEST_P(cut_lines, are_read_errors)
{
    breaking_dump dump{"2008000a\n" + GetParam().line};
    failing_output mem;
    failing_output coe;
    EXPECT_EQ(convert_dump(work(), open_breaking_dump(dump), open_failing_output(mem), open_failing_output(coe)).result,
              outcome::dump_not_read);
    EXPECT_EQ(mem.written, "0a 00 08 20 \n");
    EXPECT_EQ(coe.written, hex_header + "2008000a");
}

INSTANTIATE_TEST_SUITE_P(read_errors, cut_lines,
                         ::testing::Values(cut_line_case{"short", "2008000"}, cut_line_case{"hex_word", "2009fffb"},
                                           cut_line_case{"hex_word_and_a_cr", "2009fffb\r"},
                                           cut_line_case{"between_the_widths", std::string(20, '0')},
                                           cut_line_case{"binary_word", std::string(32, '1')},
                                           cut_line_case{"binary_word_and_a_cr", std::string(32, '1') + "\r"},
                                           cut_line_case{"long", std::string(40, 'x')},
                                           cut_line_case{"longer_than_a_block", std::string(300000, 'x')}),
                         case_name{});

// Both outputs fail, one as its last block is written and the other as it
// is closed: the memory file is named, as the first of them, whichever
// failed first.
TEST(write_errors, of_both_outputs_name_the_memory_file)
{
    std::string dump = hex_lines(20000);
    failing_output mem{unlimited, true, {}};
    failing_output coe{0, false, {}};
    EXPECT_EQ(convert_dump(work(), fmemopen(dump.data(), dump.size(), "r"), open_failing_output(mem),
                           open_failing_output(coe))
                  .result,
              outcome::mem_not_written);
}

// The dump's fault is what the user must mend first, even where an output
// could not be written either.
TEST(write_errors, give_way_to_a_bad_line)
{
    std::string dump = "2008000a\nxyz\n";
    failing_output mem{0, false, {}};
    failing_output coe{0, false, {}};
    const conversion result = convert_dump(work(), fmemopen(dump.data(), dump.size(), "r"), open_failing_output(mem),
                                           open_failing_output(coe));
    EXPECT_EQ(result.result, outcome::bad_line);
    EXPECT_EQ(result.width, 3);
}

// A disk that refuses one block and takes the next, as one whose space was
// freed in the meantime: the output keeps the whole lines before the lost
// block and nothing after it.
TEST(write_errors, once_keep_the_lines_before_and_nothing_after)
{
    const std::string dump = hex_dump_of(60000);
    const std::string mem = model_conversion(dump).mem;
    breaking_dump in{dump};
    failing_output mem_out;
    mem_out.refused_write = 2;
    failing_output coe_out;
    EXPECT_EQ(convert_dump(work(), fmemopen(in.bytes.data(), in.bytes.size(), "r"), open_failing_output(mem_out),
                           open_failing_output(coe_out))
                  .result,
              outcome::mem_not_written);
    EXPECT_GT(mem_out.written.size(), 0u);
    EXPECT_TRUE(mem_out.written == mem.substr(0, mem_out.written.size())) << "not the start of the memory file";
    EXPECT_EQ(mem_out.written.back(), '\n');
}

} // namespace
} // namespace tolvane::testing

#else

TEST(failing_streams, need_glibc)
{
    TOLVANE_SKIP("streams that fail on purpose are made with glibc's fopencookie, which this C library lacks");
}

#endif
