// The program converts in constant memory, whatever the length of the dump,
// and under the limits a system may set.
#include "convert/writers.hpp"
#include "dump_model.hpp"
#include "run_program.hpp"
#include "support.hpp"
#ifndef _WIN32
#include "fifo_feeder.hpp"

#include <sys/resource.h>
#endif

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tolvane::testing {
namespace {

using tolvane::testing::operator<<;

TEST(memory, is_the_same_for_ten_words_and_ten_million)
{
    // Kept in memory where the system has such a folder: the outputs of ten
    // million words take a third of a gigabyte.
    const fs::path parent = fs::is_directory("/dev/shm") ? fs::path{"/dev/shm"} : fs::temp_directory_path();
    scratch_folder folder{parent};
    std::string block;
    for (int i = 0; i < 10; ++i)
        block += "2008000a\n";
    write_file(folder / "small.txt", block);
    {
        std::ofstream big{folder / "big.txt", std::ios::binary};
        for (int i = 0; i < 1000000; ++i)
            big << block;
    }

    const program_run small = run_tolvane({"small.txt"}, folder.path());
    const program_run big = run_tolvane({"big.txt"}, folder.path());

    EXPECT_EQ(small.status, 0);
    EXPECT_EQ(big.status, 0);
    EXPECT_EQ(fs::file_size(folder / "big.txt.mem"), 10000000u * native_text("0a 00 08 20 \n").size());
    // The buffers are fixed; only how much of them a small dump touches differs.
    EXPECT_GT(small.peak_memory_kib, 0);
    EXPECT_LE(big.peak_memory_kib, small.peak_memory_kib + 1024)
        << "small dump " << small.peak_memory_kib << " KiB, big dump " << big.peak_memory_kib << " KiB";
}

#ifndef _WIN32
// Limits that a shell or a build system may set on the program.

TEST(limits, beyond_the_file_size_limit_the_write_fails)
{
    scratch_folder folder;
    std::string dump;
    for (int i = 0; i < 200000; ++i)
        dump += "2008000a\n";
    write_file(folder / "big.txt", dump);

    const program_run run = run_tolvane({"big.txt"}, folder.path(), run_settings{RLIMIT_FSIZE, 1 << 20});

    EXPECT_EQ(run.status, 7);
    EXPECT_EQ(run.output, "Failed to write \"big.txt.mem\"!\n");
    EXPECT_EQ(run.errors, "");
    EXPECT_LE(fs::file_size(folder / "big.txt.mem"), 1u << 20);
}

// A block that cannot be written ends the run there, before a bad line that
// comes later in the dump is read.
TEST(limits, a_failed_write_ends_the_run_before_a_later_bad_line)
{
    scratch_folder folder;
    std::string dump;
    for (int i = 0; i < 30000; ++i)
        dump += "2008000a\n";
    write_file(folder / "code.txt", dump + "bad\n");

    const program_run run = run_tolvane({"code.txt"}, folder.path(), run_settings{RLIMIT_FSIZE, 100});

    EXPECT_EQ(run.status, 7);
    EXPECT_EQ(run.output, "Failed to write \"code.txt.mem\"!\n");
}

// Beyond a file-size limit each output is cut back to the blocks written in
// full before the one that failed: whole lines of the memory file and whole
// values of the coefficient file, never part of one, wherever the limit
// falls against the lines and the blocks.
struct size_limit_case {
    const char* name;
    std::size_t blocks; // whole blocks of the memory file below the limit
    int past;           // characters the limit lies beyond them (or short of them)
};

class under_a_file_size_limit : public ::testing::TestWithParam<size_limit_case> {};

TEST_P(under_a_file_size_limit, outputs_keep_whole_lines)
{
    const size_limit_case& row = GetParam();
    const std::string dump = hex_dump_of(30000);
    const expected_conversion expected = model_conversion(dump);
    const std::string& mem = expected.mem;
    const std::string& coe = expected.coe;
    // Where the memory file's blocks end: one is written out before each
    // step of the dump's scan once its buffer holds `capacity` characters.
    std::vector<std::size_t> edges{0};
    std::size_t held = 0;
    for (std::size_t step = 0; step < dump.size(); step += scan_width) {
        if (held >= output_file::capacity) {
            edges.push_back(edges.back() + held);
            held = 0;
        }
        const std::string chars = dump.substr(step, scan_width);
        held += 13 * static_cast<std::size_t>(std::count(chars.begin(), chars.end(), '\n'));
    }
    ASSERT_GT(edges.size(), 2u);
    scratch_folder folder;
    write_file(folder / "code.txt", dump);
    const unsigned long long limit = row.past >= 0 ? edges[row.blocks] + static_cast<std::size_t>(row.past)
                                                   : edges[row.blocks] - static_cast<std::size_t>(-row.past);
    const std::size_t kept = row.past >= 0 ? edges[row.blocks] : edges[row.blocks - 1];

    const program_run run = run_tolvane({"code.txt"}, folder.path(), run_settings{RLIMIT_FSIZE, limit});

    EXPECT_EQ(run.status, 7);
    EXPECT_EQ(run.output, "Failed to write \"code.txt.mem\"!\n");
    const std::string mem_kept = read_file(folder / "code.txt.mem");
    EXPECT_EQ(mem_kept.size(), kept) << "limit " << limit;
    EXPECT_TRUE(mem_kept == mem.substr(0, mem_kept.size())) << "not the start of the memory file";
    const std::string coe_kept = read_file(folder / "code.txt.coe");
    EXPECT_LE(coe_kept.size(), limit);
    EXPECT_TRUE(coe_kept == coe.substr(0, coe_kept.size())) << "not the start of the coefficient file";
    EXPECT_TRUE(coe_kept.empty() || coe.compare(coe_kept.size(), 2, ",\n") == 0)
        << "the coefficient file ends within a value: "
        << coe_kept.substr(coe_kept.size() - std::min<std::size_t>(coe_kept.size(), 20));
}

INSTANTIATE_TEST_SUITE_P(limits, under_a_file_size_limit,
                         ::testing::Values(size_limit_case{"mid_line_in_the_first_block", 0, 100},
                                           size_limit_case{"one_short_of_a_block_edge", 1, -1},
                                           size_limit_case{"at_a_block_edge", 1, 0},
                                           size_limit_case{"one_past_a_block_edge", 1, 1},
                                           size_limit_case{"mid_line_in_the_third_block", 2, 656}),
                         case_name{});

// Under any limit of memory a run converts, or it touches no file and says
// what it would have said without a dump to open.
struct memory_limit_case {
    const char* name;
    std::vector<std::string> arguments;
    int status;         // when the program starts but gets no memory
    std::string output; // the start of what it then says
};

class under_any_memory_limit : public ::testing::TestWithParam<memory_limit_case> {};

TEST_P(under_any_memory_limit, a_run_converts_or_touches_nothing)
{
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TOLVANE_ADDRESS_SANITIZER
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(TOLVANE_ADDRESS_SANITIZER)
    TOLVANE_SKIP("AddressSanitizer needs more address space than these limits leave");
#else
    const memory_limit_case& row = GetParam();
    scratch_folder folder;
    write_file(folder / "code.txt", "2008000a\n2009fffb\n");
    int converted = 0;
    int not_started = 0;
    // From far too little to start at all, to plenty.
    for (unsigned long long kib = 1024; kib <= 32 * 1024; kib += 128) {
        write_file(folder / "code.txt.mem", "kept");
        write_file(folder / "code.txt.coe", "kept");
        const program_run run = run_tolvane(row.arguments, folder.path(), run_settings{RLIMIT_AS, kib << 10});
        if (run.status == 0) {
            ++converted;
            EXPECT_EQ(run.output, "Done.\n") << kib << " KiB";
            EXPECT_EQ(read_file(folder / "code.txt.mem"), "0a 00 08 20 \nfb ff 09 20 \n") << kib << " KiB";
            EXPECT_EQ(read_file(folder / "code.txt.coe"), hex_header + "2008000a,\n2009fffb;") << kib << " KiB";
            continue;
        }
        // Either the loader could not map the program and its libraries
        // (127), or the program got no memory for its arguments and the names
        // of its files. Its outputs are as they were.
        if (run.status == 127) {
            ++not_started;
            EXPECT_EQ(run.output, "") << kib << " KiB";
        } else if (run.status == row.status && row.status != 0) {
            ++not_started;
            EXPECT_EQ(run.output.substr(0, row.output.size()), row.output) << kib << " KiB";
            EXPECT_EQ(run.errors, "") << kib << " KiB";
        } else {
            ADD_FAILURE() << kib << " KiB: status " << run.status << ": " << run.output << run.errors;
        }
        EXPECT_EQ(read_file(folder / "code.txt.mem"), "kept") << kib << " KiB";
        EXPECT_EQ(read_file(folder / "code.txt.coe"), "kept") << kib << " KiB";
    }
    EXPECT_EQ(converted > 0, row.status == 2);
    EXPECT_GT(not_started, 0);
#endif
}

INSTANTIATE_TEST_SUITE_P(
    limits, under_any_memory_limit,
    ::testing::Values(memory_limit_case{"one_dump", {"code.txt"}, 2, "Failed to open \"code.txt\"!\n"},
                      memory_limit_case{"no_dump", {}, 1, "Invalid arguments!\n"},
                      memory_limit_case{"three_arguments", {"code.txt", "b", "c"}, 1, "Invalid arguments!\n"}),
    case_name{});

// A dump past 2 GiB, of no lines at all: it opens, on 32-bit machines too,
// and its one line is told in its full width.
TEST(large_files, a_dump_past_2_gib_tells_its_true_width)
{
    scratch_folder folder;
    const std::uintmax_t size = (std::uintmax_t{1} << 31) + 8;
    {
        std::ofstream{folder / "nul.txt"};
    }
    fs::resize_file(folder / "nul.txt", size);

    const program_run run = run_tolvane({"nul.txt"}, folder.path());

    EXPECT_EQ(run.output, "Error in file! " + std::to_string(size));
    EXPECT_EQ(run.status, 5);
}

// A line longer than any 32-bit count, made on the fly: its width is told
// exactly.
TEST(widths, beyond_31_bits_are_told_exactly)
{
    scratch_folder folder;
    const std::uint64_t width = (std::uint64_t{1} << 31) + 8;
    const std::string zeros(1 << 20, '0');
    std::uint64_t left = width;
    fifo_feeder feeder{folder / "long.txt", [&]() -> std::string {
                           if (left == 0)
                               return {};
                           if (left == std::numeric_limits<std::uint64_t>::max()) {
                               left = 0;
                               return "\n";
                           }
                           const std::uint64_t piece = std::min<std::uint64_t>(left, zeros.size());
                           left -= piece;
                           if (left == 0)
                               left = std::numeric_limits<std::uint64_t>::max();
                           return zeros.substr(0, static_cast<std::size_t>(piece));
                       }};

    const program_run run = run_tolvane({"long.txt"}, folder.path());

    EXPECT_EQ(run.output, "Error in file! 2147483656");
    EXPECT_EQ(run.status, 5);
}
#endif

} // namespace
} // namespace tolvane::testing
