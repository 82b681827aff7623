// The built program, run as a user would, on every outcome and real failure
// in a scratch folder.
#include "run_program.hpp"
#include "support.hpp"
#ifndef _WIN32
#include "fifo_feeder.hpp"
#endif

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace tolvane::testing {
namespace {

using tolvane::testing::operator<<;

// The exact text expected for a wrong number of arguments, compared whole with status 1; any
// change to the program's usage text must be copied here word for word.
const std::string usage_message =
    "Invalid arguments!\n"
    "Tolvane <RAW_FILENAME>\n"
    "    Convert MARS dump file to Vivado $readmemb & $readmemh & IP Core coefficient (COE) "
    "compatible format.\n"
    "\n"
    "Usage: \n"
    "    You can also simply drag dump file to this program, this works in common OSes.\n"
    "    The converted file will be saved as <RAW_FILENAME>.mem and <RAW_FILENAME>.coe, "
    "overwriting if file exists.\n"
    "    For example, code.txt will be converted to code.txt.mem and code.txt.coe.\n"
    "    \n"
    "    When dumping machine code in MARS, choose Binary Text or Hexadecimal Text mode.\n"
    "    The program will decide which mode you're using.\n"
    "    For Binary Text mode, the converted file is compatible to $readmemb function.\n"
    "    For Hexadecimal Text mode, the converted file is compatible to $readmemh function.\n"
    "    The converted coe file is always compatible regardless of mode selected.\n";

// Three lines of Hexadecimal Text, eight digits and a line end each; most rows and tests use it,
// and its memory file lists each word's bytes in reverse order, as "2008000a" gives "0a 00 08 20
// \n".
const std::string three_words = "2008000a\n2009fffb\n01095020\n";

// --- Paths ------------------------------------------------------------------

TEST(paths, absolute_and_long_paths_put_the_outputs_beside_the_dump)
{
    // Each of the six levels is 60 letters plus " dir", 64 characters, so the dump's path passes
    // 384 characters, well beyond the classic 260 of a Windows path.
    scratch_folder folder;
    fs::path deep = folder.path();
    for (int level = 0; level < 6; ++level)
        deep /= std::string(60, static_cast<char>('a' + level)) + " dir";
    fs::create_directories(deep);
    const fs::path dump = deep / "code.txt";
    // Without this the path could be short enough that the long-path handling is never reached and
    // the test would pass for nothing.
    ASSERT_GT(dump.string().size(), 300u);
    write_file(dump, three_words);

    // The full path is given, so the outputs must land in the deep folder beside the dump and not
    // in the scratch folder the program runs from.
    const program_run run = run_tolvane({dump.string()}, folder.path());

    EXPECT_EQ(run.output, native_text("Done.\n"));
    EXPECT_EQ(run.status, 0);
    // Only the dump's name gains ".mem"; the folder part is kept as given.
    EXPECT_EQ(read_file(deep / "code.txt.mem"), native_text("0a 00 08 20 \nfb ff 09 20 \n20 50 09 01 \n"));
    EXPECT_EQ(read_file(deep / "code.txt.coe"), native_text(hex_header + "2008000a,\n2009fffb,\n01095020;"));
}

TEST(paths, with_spaces_and_letters_beyond_ascii_work_as_dropped)
{
    scratch_folder folder;
    // Folder levels and a file name with letters beyond ASCII, so the name must survive the
    // arguments, the composing of output names and the opening of files as UTF-8.
    const fs::path place = folder.path() / fs::u8path(u8"\u00dcbung") / fs::u8path(u8"\u5b9e\u9a8c");
    fs::create_directories(place);
    const fs::path dump = place / fs::u8path(u8"prog \u00e4.txt");
    write_file(dump, three_words);

    // The path goes in as UTF-8; on Windows the program takes its arguments from the wide command
    // line, so letters the ANSI code page cannot spell still arrive.
    const program_run run = run_tolvane({dump.u8string()}, folder.path());

    EXPECT_EQ(run.output, native_text("Done.\n"));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(read_file(place / fs::u8path(u8"prog \u00e4.txt.mem")),
              native_text("0a 00 08 20 \nfb ff 09 20 \n20 50 09 01 \n"));
    EXPECT_EQ(read_file(place / fs::u8path(u8"prog \u00e4.txt.coe")),
              native_text(hex_header + "2008000a,\n2009fffb,\n01095020;"));

    // A path that names no file is quoted back as it was given.
    const std::string missing = (place / fs::u8path(u8"\u00fcbrig.txt")).u8string();
    // Status 2 is the dump not opened; no output is created before that.
    const program_run failed = run_tolvane({missing}, folder.path());
    EXPECT_EQ(failed.output, native_text("Failed to open \"" + missing + "\"!\n"));
    EXPECT_EQ(failed.status, 2);
}

#ifdef _WIN32
// A path already in the device namespace is used as it is, however long.
TEST(paths, in_the_device_namespace_are_used_as_they_are)
{
    scratch_folder folder;
    // A path in the device namespace is taken as it stands, not resolved against the current
    // folder, so it has to be absolute.
    fs::path deep = fs::absolute(folder.path());
    for (int level = 0; level < 5; ++level)
        deep /= std::string(60, static_cast<char>('a' + level));
    fs::create_directories(deep);
    write_file(deep / "code.txt", three_words);
    // The "\\.\" prefix with backslashes; five levels of 60 letters push it past 300 characters.
    const std::string device = "\\\\.\\" + (deep / "code.txt").make_preferred().string();
    ASSERT_GT(device.size(), 300u);

    const program_run run = run_tolvane({device}, folder.path());

    EXPECT_EQ(run.output, native_text("Done.\n"));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(read_file(deep / "code.txt.mem"), native_text("0a 00 08 20 \nfb ff 09 20 \n20 50 09 01 \n"));
}
#endif

// --- Every outcome --------------------------------------------------------

struct outcome_case {
    // The row's name, used by case_name to name the case.
    const char* name;
    std::function<void(const fs::path&)> prepare; // lays out the scratch folder
    // The words after the program's own name; "two_arguments" gives the same name twice to reach
    // status 1.
    std::vector<std::string> arguments;
    // The exit status expected, one per outcome: 0 done, 1 invalid arguments, 2 dump not opened, 3
    // memory file not created, 4 coefficient file not created, 5 bad line, 6 read failed, 7 write
    // failed.
    int status;
    std::string output; // LF line ends
    // What the folder must hold afterwards: a file's content (for the outputs
    // with LF line ends), or nullopt where no file may exist.
    std::vector<std::pair<std::string, std::optional<std::string>>> files;
};

void dump_of(const fs::path& folder, const std::string& text)
{
    // Every row names its dump code.txt, so every expected output name is code.txt.mem or
    // code.txt.coe unless a row lays out other names.
    write_file(folder / "code.txt", text);
}

std::function<void(const fs::path&)> with_dump(std::string text)
{
    // The text is copied into the lambda, so the row owns it after the helper returns.
    return [text](const fs::path& folder) { dump_of(folder, text); };
}

// A second name for a file in the folder: a hard link, which every platform
// the program runs on can make.
std::function<void(const fs::path&)> with_dump_and_link(std::string text, std::string link, std::string target)
{
    return [=](const fs::path& folder) {
        dump_of(folder, text);
        // The dump is written first because a hard link needs its target to exist; the link then
        // puts a second name on the dump under an output's name.
        fs::create_hard_link(folder / target, folder / link);
    };
}

// Files of these names and contents, written exactly as given.
std::function<void(const fs::path&)> with_files(std::vector<std::pair<std::string, std::string>> files)
{
    // Unlike dump_of, this writes outputs too, byte for byte, so a row can start from old outputs,
    // such as empty ones or ones that hold the dump's bytes.
    return [=](const fs::path& folder) {
        for (const auto& [name, content] : files)
            write_file(folder / name, content);
    };
}

std::function<void(const fs::path&)> with_dump_and_folder(std::string text, std::string name)
{
    return [=](const fs::path& folder) {
        // A folder under an output's name cannot be opened for writing, so creating that output
        // fails.
        dump_of(folder, text);
        fs::create_directory(folder / name);
    };
}

// Marks a file the run must not leave behind.
const std::nullopt_t absent = std::nullopt;

class outcomes : public ::testing::TestWithParam<outcome_case> {};

TEST_P(outcomes, have_their_status_message_and_files)
{
    const outcome_case& row = GetParam();
    scratch_folder folder;
    // Each case gets a fresh scratch folder, so no row sees another's files.
    row.prepare(folder.path());

    const program_run run = run_tolvane(row.arguments, folder.path());

    EXPECT_EQ(run.status, row.status);
    EXPECT_EQ(run.output, native_text(row.output));
    // Every outcome, each failure included, is said on standard output; nothing may reach standard
    // error.
    EXPECT_EQ(run.errors, "");
    for (const auto& [name, content] : row.files) {
        // The last four characters of the name, or the whole of a shorter one; only .mem and .coe
        // files are compared through native_text, the dump and other files byte for byte.
        const std::string ending = name.substr(name.size() - std::min<std::size_t>(4, name.size()));
        const bool output = ending == ".mem" || ending == ".coe";
        if (!content)
            EXPECT_FALSE(fs::exists(fs::symlink_status(folder / name))) << name;
        else
            EXPECT_EQ(read_file(folder / name), output ? native_text(*content) : *content) << name;
    }
}

// For rows that need no file at all.
auto nothing = [](const fs::path&) {};

// Two thousand words of Hexadecimal Text, 18,000 bytes, and their memory file.
const std::string two_thousand_words = [] {
    // Each word is i times a fixed multiplier, wrapping at 32 bits, printed as eight hex digits
    // and a line end: 2000 lines of 9 bytes, 18,000 in all, more than the 16 KiB the comparison
    // reads at a time.
    std::string words;
    for (unsigned i = 0; i < 2000; ++i) {
        // Nine characters and the terminating null fit in 16.
        char word[16];
        std::snprintf(word, sizeof word, "%08x\n", i * 2654435761u);
        words += word;
    }
    return words;
}();

std::string mem_of(const std::string& hex_dump)
{
    std::string mem;
    // Steps nine bytes a line; a last line shorter than nine bytes is left out, as each step needs
    // a whole word and its line end.
    for (std::size_t at = 0; at + 9 <= hex_dump.size(); at += 9) {
        const std::string w = hex_dump.substr(at, 8);
        // The four byte pairs in reverse order, each followed by a space: "01095020" gives "20 50
        // 09 01 \n".
        mem += w.substr(6, 2) + " " + w.substr(4, 2) + " " + w.substr(2, 2) + " " + w.substr(0, 2) + " \n";
    }
    return mem;
}

// In the 16 KiB row the memory file matches the dump for the first 16,384 bytes and is 1,616 'x'
// after them, so only the second piece read shows them apart; the number after "Error in file!"
// matches the bad line's length in each row: 9 for "01095020 ", 0 for an empty line, 300 for the
// long one. When the memory file cannot be created, no coefficient file is ever made; when the
// coefficient file cannot, the memory file is left emptied.
INSTANTIATE_TEST_SUITE_P(
    driver, outcomes,
    ::testing::Values(
        outcome_case{"done",
                     with_dump(three_words),
                     {"code.txt"},
                     0,
                     "Done.\n",
                     {{"code.txt.mem", "0a 00 08 20 \nfb ff 09 20 \n20 50 09 01 \n"},
                      {"code.txt.coe", hex_header + "2008000a,\n2009fffb,\n01095020;"}}},
        outcome_case{"empty_dump",
                     with_dump(""),
                     {"code.txt"},
                     0,
                     "Done.\n",
                     {{"code.txt.mem", ""}, {"code.txt.coe", ";"}}},
        // A run over the outputs of an empty dump: each empty file is told
        // from the other by the probe, which goes again.
        outcome_case{"rerun_on_an_empty_dump",
                     with_files({{"code.txt", ""}, {"code.txt.mem", ""}, {"code.txt.coe", ";"}}),
                     {"code.txt"},
                     0,
                     "Done.\n",
                     {{"code.txt", ""}, {"code.txt.mem", ""}, {"code.txt.coe", ";"}}},
        // An output of the dump's size that holds the dump's bytes only as far
        // as the comparison's first piece goes is no copy of it.
        outcome_case{"output_like_the_dump_for_its_first_16_kib",
                     with_files({{"code.txt", two_thousand_words},
                                 {"code.txt.mem",
                                  two_thousand_words.substr(0, 1 << 14)
                                      + std::string(two_thousand_words.size() - (1 << 14), 'x')}}),
                     {"code.txt"},
                     0,
                     "Done.\n",
                     {{"code.txt", two_thousand_words}, {"code.txt.mem", mem_of(two_thousand_words)}}},
        outcome_case{"no_argument", nothing, {}, 1, usage_message, {}},
        outcome_case{"two_arguments",
                     with_dump(three_words),
                     {"code.txt", "code.txt"},
                     1,
                     usage_message,
                     {{"code.txt.mem", absent}, {"code.txt.coe", absent}}},
        outcome_case{"missing_dump", nothing, {"nowhere/code.txt"}, 2, "Failed to open \"nowhere/code.txt\"!\n", {}},
        outcome_case{"wildcard_is_taken_literally",
                     with_dump(three_words),
                     {"*.txt"},
                     2,
                     "Failed to open \"*.txt\"!\n",
                     {{"code.txt.mem", absent}, {"code.txt.coe", absent}}},
        outcome_case{"dump_is_a_folder",
                     [](const fs::path& folder) { fs::create_directory(folder / "code.txt"); },
                     {"code.txt"},
                     2,
                     "Failed to open \"code.txt\"!\n",
                     {{"code.txt.mem", absent}, {"code.txt.coe", absent}}},
        outcome_case{"mem_is_a_folder",
                     with_dump_and_folder(three_words, "code.txt.mem"),
                     {"code.txt"},
                     3,
                     "Failed to open \"code.txt.mem\"!\n",
                     {{"code.txt.coe", absent}}},
        outcome_case{"mem_is_the_dump",
                     with_dump_and_link(three_words, "code.txt.mem", "code.txt"),
                     {"code.txt"},
                     3,
                     "Failed to open \"code.txt.mem\"!\n",
                     {{"code.txt", three_words}, {"code.txt.coe", absent}}},
        outcome_case{"coe_is_a_folder",
                     with_dump_and_folder(three_words, "code.txt.coe"),
                     {"code.txt"},
                     4,
                     "Failed to open \"code.txt.coe\"!\n",
                     {{"code.txt.mem", ""}}},
        outcome_case{"coe_is_the_dump",
                     with_dump_and_link(three_words, "code.txt.coe", "code.txt"),
                     {"code.txt"},
                     4,
                     "Failed to open \"code.txt.coe\"!\n",
                     {{"code.txt", three_words}, {"code.txt.mem", ""}}},
        // An old output of the dump's size is rewritten; one that holds the
        // dump's very bytes cannot be told from the dump, and is kept.
        outcome_case{"mem_of_the_dumps_size_is_rewritten",
                     with_files({{"code.txt", three_words}, {"code.txt.mem", std::string(three_words.size(), 'x')}}),
                     {"code.txt"},
                     0,
                     "Done.\n",
                     {{"code.txt.mem", "0a 00 08 20 \nfb ff 09 20 \n20 50 09 01 \n"}}},
        outcome_case{"mem_holding_the_dumps_bytes_is_kept",
                     with_files({{"code.txt", three_words}, {"code.txt.mem", three_words}}),
                     {"code.txt"},
                     3,
                     "Failed to open \"code.txt.mem\"!\n",
                     {{"code.txt", three_words}, {"code.txt.coe", absent}}},
        // Outputs left empty by a run that rejected the first line.
        outcome_case{"empty_outputs_are_rewritten",
                     with_files({{"code.txt", three_words}, {"code.txt.mem", ""}, {"code.txt.coe", ""}}),
                     {"code.txt"},
                     0,
                     "Done.\n",
                     {{"code.txt.mem", "0a 00 08 20 \nfb ff 09 20 \n20 50 09 01 \n"},
                      {"code.txt.coe", hex_header + "2008000a,\n2009fffb,\n01095020;"}}},
        outcome_case{
            "third_line_too_wide",
            with_dump("2008000a\n2009fffb\n01095020 \n"),
            {"code.txt"},
            5,
            "Error in file! 9",
            {{"code.txt.mem", "0a 00 08 20 \nfb ff 09 20 \n"}, {"code.txt.coe", hex_header + "2008000a,\n2009fffb"}}},
        outcome_case{"one_line_end",
                     with_dump("\n"),
                     {"code.txt"},
                     5,
                     "Error in file! 0",
                     {{"code.txt.mem", ""}, {"code.txt.coe", ""}}},
        outcome_case{"long_line",
                     with_dump(std::string(300, 'f') + "\n"),
                     {"code.txt"},
                     5,
                     "Error in file! 300",
                     {{"code.txt.mem", ""}, {"code.txt.coe", ""}}}),
    case_name{});

#ifndef _WIN32
// Failures that need what only POSIX systems offer: symbolic links, a file that
// cannot be read and a disk that is always full.
std::function<void(const fs::path&)> with_dump_and_symlink(std::string text, std::string link, fs::path target)
{
    // The target is stored as given, so "code.txt" is found beside the link, while an absolute
    // target such as /dev/full leads out of the folder.
    return [=](const fs::path& folder) {
        dump_of(folder, text);
        fs::create_symlink(target, folder / link);
    };
}

// A link to itself cannot be opened (status 2); /proc/self/mem opens but cannot be read from its
// start (6); /dev/full takes no write (7), and as a character device it is never emptied or taken
// for the dump; /dev/null reads as empty and may take both outputs. With both outputs on
// /dev/full, the memory file's failure is the one reported.
INSTANTIATE_TEST_SUITE_P(
    posix, outcomes,
    ::testing::Values(outcome_case{"dump_is_a_link_loop",
                                   [](const fs::path& folder) { fs::create_symlink("code.txt", folder / "code.txt"); },
                                   {"code.txt"},
                                   2,
                                   "Failed to open \"code.txt\"!\n",
                                   {{"code.txt.mem", absent}, {"code.txt.coe", absent}}},
                      outcome_case{"mem_links_to_the_dump",
                                   with_dump_and_symlink(three_words, "code.txt.mem", "code.txt"),
                                   {"code.txt"},
                                   3,
                                   "Failed to open \"code.txt.mem\"!\n",
                                   {{"code.txt", three_words}, {"code.txt.coe", absent}}},
                      outcome_case{"coe_links_to_the_dump",
                                   with_dump_and_symlink(three_words, "code.txt.coe", "code.txt"),
                                   {"code.txt"},
                                   4,
                                   "Failed to open \"code.txt.coe\"!\n",
                                   {{"code.txt", three_words}, {"code.txt.mem", ""}}},
                      outcome_case{"coe_links_to_the_mem",
                                   with_dump_and_symlink(three_words, "code.txt.coe", "code.txt.mem"),
                                   {"code.txt"},
                                   4,
                                   "Failed to open \"code.txt.coe\"!\n",
                                   {{"code.txt.mem", ""}}},
                      outcome_case{"dump_read_fails",
                                   with_dump_and_symlink("", "bad.txt", "/proc/self/mem"),
                                   {"bad.txt"},
                                   6,
                                   "Failed to read \"bad.txt\"!\n",
                                   {{"bad.txt.mem", ""}, {"bad.txt.coe", ""}}},
                      outcome_case{"mem_on_a_full_disk",
                                   with_dump_and_symlink(three_words, "code.txt.mem", "/dev/full"),
                                   {"code.txt"},
                                   7,
                                   "Failed to write \"code.txt.mem\"!\n",
                                   {}},
                      // The dump's fault comes first, while no block of an
                      // output has been written yet.
                      outcome_case{"bad_line_before_a_full_disk_is_written",
                                   with_dump_and_symlink("2008000a\nxyz\n", "code.txt.mem", "/dev/full"),
                                   {"code.txt"},
                                   5,
                                   "Error in file! 3",
                                   {{"code.txt.coe", hex_header + "2008000a"}}},
                      outcome_case{"coe_on_a_full_disk",
                                   with_dump_and_symlink(three_words, "code.txt.coe", "/dev/full"),
                                   {"code.txt"},
                                   7,
                                   "Failed to write \"code.txt.coe\"!\n",
                                   {}},
                      outcome_case{"both_on_a_full_disk",
                                   [](const fs::path& folder) {
                                       dump_of(folder, three_words);
                                       fs::create_symlink("/dev/full", folder / "code.txt.mem");
                                       fs::create_symlink("/dev/full", folder / "code.txt.coe");
                                   },
                                   {"code.txt"},
                                   7,
                                   "Failed to write \"code.txt.mem\"!\n",
                                   {}},
                      // A character device is no file to keep: it may be the dump, and it
                      // may take both outputs.
                      outcome_case{"dump_is_dev_null",
                                   with_dump_and_symlink("", "null.txt", "/dev/null"),
                                   {"null.txt"},
                                   0,
                                   "Done.\n",
                                   {{"null.txt.mem", ""}, {"null.txt.coe", ";"}}},
                      outcome_case{"both_outputs_to_dev_null",
                                   [](const fs::path& folder) {
                                       dump_of(folder, three_words);
                                       fs::create_symlink("/dev/null", folder / "code.txt.mem");
                                       fs::create_symlink("/dev/null", folder / "code.txt.coe");
                                   },
                                   {"code.txt"},
                                   0,
                                   "Done.\n",
                                   {{"code.txt", three_words}}}),
    case_name{});

// When one output fails half-way, the other keeps whole lines of the dump, in
// its order, and nothing more: however the writes fall into blocks.
struct long_dump {
    // The dump's text and the two outputs it should convert to in full.
    std::string dump;
    std::string mem;
    std::string coe;
};

// Forty thousand words, far more than one block of either output.
const long_dump& forty_thousand_words()
{
    // Built once, on the first call, and shared by every test that needs it; the dump is 40,000
    // lines of 9 bytes, 360,000 bytes.
    static const long_dump words = [] {
        // The coefficient text starts with the header, as the program's does.
        long_dump all{{}, {}, hex_header};
        for (unsigned i = 0; i < 40000; ++i) {
            char word[16];
            std::snprintf(word, sizeof word, "%08x", i * 2654435761u);
            const std::string w = word;
            all.dump += w + "\n";
            all.mem += w.substr(6, 2) + " " + w.substr(4, 2) + " " + w.substr(2, 2) + " " + w.substr(0, 2) + " \n";
            // A separator goes before every value but the first, so for i = 0 the text is just
            // "00000000" after the header.
            all.coe += (i == 0 ? "" : ",\n") + w;
        }
        return all;
    }();
    return words;
}

struct half_written_case {
    // The case's name, used by case_name.
    const char* name;
    const char* full; // the output on a full disk
    const char* kept; // the other one
    // Which of long_dump's three texts the kept output must start like.
    std::string long_dump::*expected;
    // Whether a kept output of this length ends on a boundary of that text.
    bool (*ends_whole)(const std::string& expected, std::size_t length);
};

class half_written : public ::testing::TestWithParam<half_written_case> {};

TEST_P(half_written, outputs_keep_whole_lines)
{
    const half_written_case& row = GetParam();
    scratch_folder folder;
    dump_of(folder.path(), forty_thousand_words().dump);
    // Every write to this output fails, while the other goes to a real file in the folder.
    fs::create_symlink("/dev/full", folder / row.full);

    const program_run run = run_tolvane({"code.txt"}, folder.path());

    EXPECT_EQ(run.status, 7);
    EXPECT_EQ(run.output, "Failed to write \"" + std::string{row.full} + "\"!\n");
    const std::string& expected = forty_thousand_words().*row.expected;
    const std::string kept = read_file(folder / row.kept);
    // The kept file must be a start of the full output: no value or line out of order, none
    // changed.
    EXPECT_TRUE(kept == expected.substr(0, kept.size())) << "not the start of the full output";
    // And it must stop on a boundary, as cut back after the failure.
    EXPECT_TRUE(row.ends_whole(expected, kept.size())) << kept.size() << " bytes kept";
}

// A coefficient file cut after a whole value sits just before ",\n" in the full text; a memory
// file cut after a whole line ends with its line end; length 0 is always allowed, as nothing may
// have been written.
INSTANTIATE_TEST_SUITE_P(
    posix, half_written,
    ::testing::Values(half_written_case{"mem_full", "code.txt.mem", "code.txt.coe", &long_dump::coe,
                                        [](const std::string& all, std::size_t length) {
                                            // A whole value, with no separator after it.
                                            return length == 0 || all.compare(length, 2, ",\n") == 0;
                                        }},
                      half_written_case{"coe_full", "code.txt.coe", "code.txt.mem", &long_dump::mem,
                                        [](const std::string& all, std::size_t length) {
                                            // Length 0 is tested first, so all[length - 1] is
                                            // never read out of range.
                                            return length == 0 || all[length - 1] == '\n';
                                        }}),
    case_name{});

// Dumps that are named pipes, as a program feeding Tolvane might make them.
TEST(special_files, fifo_dump_converts)
{
    scratch_folder folder;
    fifo_feeder feeder{folder / "code.txt", three_words};
    // The run is given a time limit, so a program that waits forever on the pipe fails the case
    // instead of hanging it.
    const program_run run = run_tolvane({"code.txt"}, folder.path(), run_settings{-1, 0, 60});
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.output, "Done.\n");
    EXPECT_EQ(run.status, 0);
    // Compared as written, without native_text, since this test runs only on POSIX systems.
    EXPECT_EQ(read_file(folder / "code.txt.mem"), "0a 00 08 20 \nfb ff 09 20 \n20 50 09 01 \n");
    EXPECT_EQ(read_file(folder / "code.txt.coe"), hex_header + "2008000a,\n2009fffb,\n01095020;");
}

TEST(special_files, fifo_dump_is_never_opened_as_an_output)
{
    scratch_folder folder;
    // Made before the pipe exists: once the feeder makes it, the memory file's name leads through
    // this link to the pipe the dump is read from.
    fs::create_symlink("code.txt", folder / "code.txt.mem");
    fifo_feeder feeder{folder / "code.txt", three_words};
    const program_run run = run_tolvane({"code.txt"}, folder.path(), run_settings{-1, 0, 60});
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.output, "Failed to open \"code.txt.mem\"!\n");
    // Status 3, and no coefficient file, since nothing after the memory file is opened once it
    // fails.
    EXPECT_EQ(run.status, 3);
    EXPECT_FALSE(fs::exists(folder / "code.txt.coe"));
}
#endif

// --- The key wait ---------------------------------------------------------

TEST(key_wait, follows_every_failure)
{
    scratch_folder folder;
    // The second line is empty, a bad line: status 5 with "Error in file! 0".
    dump_of(folder.path(), "2008000a\n\n");
    const program_run bad_line = run_tolvane_watching_for_key_wait({"code.txt"}, folder.path(), "Error in file! 0");
    EXPECT_TRUE(bad_line.waited_for_key);
    EXPECT_EQ(bad_line.status, 5);

    // A dump that does not exist: status 2, with a message that ends in "!\n".
    const program_run missing = run_tolvane_watching_for_key_wait({"nowhere.txt"}, folder.path(), "!\n");
    EXPECT_TRUE(missing.waited_for_key);
    EXPECT_EQ(missing.status, 2);
}

TEST(key_wait, never_follows_success)
{
    scratch_folder folder;
    dump_of(folder.path(), three_words);
    // On success the program ends after "Done." with no read of standard input.
    const program_run run = run_tolvane_watching_for_key_wait({"code.txt"}, folder.path(), native_text("Done.\n"));
    EXPECT_FALSE(run.waited_for_key);
    EXPECT_EQ(run.status, 0);
}

// The key wait follows every failure and never success; it takes one
// character, and leaves the rest of standard input to whatever a script runs
// next.
struct input_case {
    const char* name;
    // Lays out the scratch folder before the run.
    std::function<void(const fs::path&)> prepare;
    std::vector<std::string> arguments;
    int status;
    // What standard input must still hold after the run.
    std::string left; // of the input below
};

class standard_input : public ::testing::TestWithParam<input_case> {};

TEST_P(standard_input, keeps_what_the_key_wait_does_not_take)
{
    const input_case& row = GetParam();
    scratch_folder folder;
    row.prepare(folder.path());
    // The same two lines go in on every row: "abc", then a name a script might read next.
    const program_run run = run_tolvane_with_input(row.arguments, folder.path(), "abc\nnext.txt\n");
    EXPECT_EQ(run.status, row.status);
    EXPECT_EQ(run.input_left, row.left);
}

// The key wait takes the 'a' alone: standard input is set unbuffered before its one read, so "bc"
// and the next line stay unread.
const std::string one_taken = "bc\nnext.txt\n";

// A row for every outcome; the read error and the full disk are made with
// files of POSIX systems.
std::vector<input_case> every_outcome()
{
    // Success reads nothing, so the whole input is left; every failure leaves one_taken.
    std::vector<input_case> rows{
        {"none_after_success", with_dump(three_words), {"code.txt"}, 0, "abc\nnext.txt\n"},
        {"after_invalid_arguments", with_dump(three_words), {}, 1, one_taken},
        {"after_a_dump_not_opened", with_dump(three_words), {"nowhere.txt"}, 2, one_taken},
        {"after_a_memory_file_not_created",
         with_dump_and_folder(three_words, "code.txt.mem"),
         {"code.txt"},
         3,
         one_taken},
        {"after_a_coefficient_file_not_created",
         with_dump_and_folder(three_words, "code.txt.coe"),
         {"code.txt"},
         4,
         one_taken},
        {"after_a_bad_line", with_dump("2008000a\n\n"), {"code.txt"}, 5, one_taken},
    };
#ifndef _WIN32
    // The dump itself is /proc/self/mem, which opens but cannot be read: status 6.
    rows.push_back({"after_a_dump_not_read",
                    [](const fs::path& folder) { fs::create_symlink("/proc/self/mem", folder / "code.txt"); },
                    {"code.txt"},
                    6,
                    one_taken});
    // The memory file goes to /dev/full, so its first write fails: status 7.
    rows.push_back({"after_a_write_that_failed",
                    [](const fs::path& folder) {
                        dump_of(folder, three_words);
                        fs::create_symlink("/dev/full", folder / "code.txt.mem");
                    },
                    {"code.txt"},
                    7,
                    one_taken});
#endif
    return rows;
}

// The rows are built when the suite is instantiated, so the POSIX-only rows join only where they
// are compiled.
INSTANTIATE_TEST_SUITE_P(key_wait, standard_input, ::testing::ValuesIn(every_outcome()), case_name{});

// Nothing the program prints can be written: the outcome stays the same.
TEST(unheard, output_changes_no_outcome)
{
    scratch_folder folder;
    dump_of(folder.path(), three_words);
    // Standard output cannot be written; the status still comes from the outcome, and the files
    // are made as usual.
    const program_run done = run_tolvane_unheard({"code.txt"}, folder.path());
    EXPECT_EQ(done.status, 0);
    EXPECT_EQ(read_file(folder / "code.txt.mem"), native_text("0a 00 08 20 \nfb ff 09 20 \n20 50 09 01 \n"));

    // The same dump name, rewritten with a bad second line; this run overwrites the outputs of the
    // first.
    dump_of(folder.path(), "2008000a\n\n");
    EXPECT_EQ(run_tolvane_unheard({"code.txt"}, folder.path()).status, 5);
    EXPECT_EQ(run_tolvane_unheard({}, folder.path()).status, 1);
}

#ifndef _WIN32
// A memory file that is a pipe whose reader goes away is a write that fails.
TEST(special_files, fifo_output_whose_reader_goes_is_not_written)
{
    scratch_folder folder;
    // Far more than the reader takes, so writes keep coming after it has gone.
    dump_of(folder.path(), forty_thousand_words().dump);
    const fs::path fifo = folder / "code.txt.mem";
    // A named pipe under the memory file's name: the program opens it as an output, a character
    // device and not a regular file.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::thread reader{[&] {
        // Blocks until the program opens the pipe for writing, then takes at most 100 bytes and
        // closes its end.
        const int fd = open(fifo.c_str(), O_RDONLY);
        char some[100];
        if (fd >= 0 && read(fd, some, sizeof some) >= 0)
            close(fd);
    }};
    // Once the reader has closed, writes to the pipe fail; SIGPIPE is ignored at the start of the
    // run, so the failure comes back as status 7 instead of a signal ending the program.
    const program_run run = run_tolvane({"code.txt"}, folder.path(), run_settings{-1, 0, 60});
    // Should the program never have opened the pipe, the reader still waits.
    if (const int unblock = open(fifo.c_str(), O_WRONLY | O_NONBLOCK); unblock >= 0)
        close(unblock);
    // Joined only after the pipe has been opened for writing once, so the reader's open cannot
    // block forever.
    reader.join();
    EXPECT_EQ(run.status, 7);
    EXPECT_EQ(run.output, "Failed to write \"code.txt.mem\"!\n");
}
#endif

} // namespace
} // namespace tolvane::testing
