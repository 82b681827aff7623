// What the programs that consume the outputs make of them: Verilog simulators
// load the memory file, a strict reader reads the coefficient file, and both
// must give back exactly the words of the dump.
#include "coe_reader.hpp"
#include "consumers.hpp"
#include "run_program.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

namespace tolvane::testing {
namespace {

using tolvane::testing::operator<<;

// --- The coefficient file reader itself -----------------------------------

struct coe_case {
    const char* name;
    std::string text;
    // A vector of words means the text must parse to exactly those words. nullopt means it must be
    // rejected.
    std::optional<std::vector<std::uint32_t>> words; // nullopt: rejected
};

class coe_reader : public ::testing::TestWithParam<coe_case> {};

TEST_P(coe_reader, accepts_what_a_core_accepts)
{
    coe_parser parser{GetParam().text};
    const auto contents = parser.parse();
    // Acceptance is compared first, printing the reader's reason on a mismatch, so the words are
    // only compared when both sides agree the text parses.
    ASSERT_EQ(contents.has_value(), GetParam().words.has_value()) << parser.error();
    if (contents) {
        EXPECT_EQ(contents->words, *GetParam().words);
    }
}

// In case_blanks_and_comments the radix is 2, so 101, 11 and 0 give 5, 3 and 0, and the 5 after
// the final ; is comment. value_after_the_vector fails because the 2 is read as a keyword with no
// =.
INSTANTIATE_TEST_SUITE_P(
    strict, coe_reader,
    ::testing::Values(coe_case{"our_layout",
                               "memory_initialization_radix=16;\nmemory_initialization_vector=\n"
                               "2008000a,\n2009fffb;",
                               std::vector<std::uint32_t>{0x2008000a, 0x2009fffb}},
                      coe_case{"case_blanks_and_comments",
                               "; a comment\nMEMORY_INITIALIZATION_RADIX = 2 ; binary\r\n"
                               "Memory_Initialization_Vector = 101 11\t0, ; trailing comment 5",
                               std::vector<std::uint32_t>{5, 3, 0}},
                      coe_case{"missing_semicolon",
                               "memory_initialization_radix=16;\nmemory_initialization_vector=\n1,2", std::nullopt},
                      coe_case{"digit_outside_radix",
                               "memory_initialization_radix=2;\nmemory_initialization_vector=\n102;", std::nullopt},
                      coe_case{"hex_digit_under_radix_10",
                               "memory_initialization_radix=10;\nmemory_initialization_vector=a;", std::nullopt},
                      coe_case{"value_after_the_vector",
                               "memory_initialization_radix=16;\nmemory_initialization_vector=\n1;\n2", std::nullopt},
                      coe_case{"wider_than_a_word",
                               "memory_initialization_radix=16;\nmemory_initialization_vector=1ffffffff;",
                               std::nullopt},
                      coe_case{"no_header", ";", std::nullopt}),
    case_name{});

// --- Real dumps through the consumers --------------------------------------

// Loads dump.txt.mem into a byte-wide memory of exactly the dump's size and
// prints every word, rebuilt least significant byte first.
std::string testbench(std::size_t words, bool binary)
{
    // The memory is declared with 4 bytes per word, indices 0 to 4*words-1 (0 to 4399 for 1100
    // words). Concatenating mem[4*i+3] first makes the byte at the lowest address the low byte of
    // the displayed word.
    std::ostringstream bench;
    bench << "module tb;\n"
          << "  reg [7:0] mem [0:" << 4 * words - 1 << "];\n"
          << "  integer i;\n"
          << "  initial begin\n"
          << "    " << (binary ? "$readmemb" : "$readmemh") << "(\"dump.txt.mem\", mem);\n"
          << "    for (i = 0; i < " << words << "; i = i + 1)\n"
          << "      $display(\"%h\", {mem[4*i+3], mem[4*i+2], mem[4*i+1], mem[4*i]});\n"
          << "    $finish;\n"
          << "  end\n"
          << "endmodule\n";
    return bench.str();
}

struct simulator {
    const char* name;
    const char* needs;
    const char* commands; // run in the scratch folder, all output to sim.log
};

// Each entry's needs list is checked with missing_command before its commands run, so a missing
// tool leads to a skip rather than a failure.
const simulator simulators[] = {
    {"icarus", "iverilog vvp", "iverilog -g2005 -o tb.vvp tb.v && vvp -n tb.vvp"},
    {"verilator", "verilator", "verilator --binary -j 2 -Mdir obj tb.v && obj/Vtb"},
};

// A real dump, and whether its outputs have the line ends of the Windows program.
class mars_dump_consumers : public ::testing::TestWithParam<std::tuple<std::string, bool>> {
protected:
    // The parameter is the dump name and whether to rewrite line ends as CR LF. Every call
    // converts the dump again in a new scratch folder.
    converted_dump convert() const { return {std::get<0>(GetParam()), std::get<1>(GetParam())}; }
};

TEST_P(mars_dump_consumers, read_the_coefficient_file_back_into_the_dump)
{
    const converted_dump converted = convert();
    const std::string coe = read_file(converted.folder / "dump.txt.coe");
    coe_parser parser{coe};
    const auto contents = parser.parse();
    ASSERT_TRUE(contents.has_value()) << parser.error();
    // Binary Text dumps must give a radix 2 file, and hex dumps a radix 16 file.
    EXPECT_EQ(contents->radix, converted.binary ? 2 : 16);
    EXPECT_EQ(contents->words, converted.words);
}

TEST_P(mars_dump_consumers, load_the_memory_file_in_simulators)
{
    const converted_dump converted = convert();
    write_file(converted.folder / "tb.v", testbench(converted.words.size(), converted.binary));
    for (const simulator& sim : simulators) {
        SCOPED_TRACE(sim.name);
        if (const std::string missing = missing_command(sim.needs); !missing.empty()) {
            TOLVANE_SKIP(missing + " is not installed (apt-get install iverilog verilator)");
        }
        // The parentheses group compile and run so that one redirection sends both outputs, errors
        // included, to sim.log.
        const std::string command = "cd '" + converted.folder.path().string() + "' && (" + sim.commands
            + ") >sim.log 2>&1";
        const int status = std::system(command.c_str());
        // The log is split before the status is asserted so that its non-word lines can explain a
        // failed command.
        const auto [words, other] = split_words(read_file(converted.folder / "sim.log"));
        ASSERT_EQ(status, 0) << other;
        // hex_lines writes eight lowercase digits per line. Any x or z from an unloaded byte makes
        // the text differ.
        EXPECT_EQ(words, hex_lines(converted.words));
        // "arning" matches both Warning and warning, and the next check catches WARNING.
        EXPECT_EQ(other.find("arning"), std::string::npos) << other;
        EXPECT_EQ(other.find("ARNING"), std::string::npos) << other;
    }
}

INSTANTIATE_TEST_SUITE_P(golden, mars_dump_consumers,
                         ::testing::Combine(::testing::ValuesIn(consumer_dump_names()), ::testing::Bool()),
                         [](const auto& row) {
                             // The CR LF variant of each dump gets a _windows suffix, so the two
                             // runs have distinct names.
                             return test_name_of(std::get<0>(row.param)) + (std::get<1>(row.param) ? "_windows" : "");
                         });

} // namespace
} // namespace tolvane::testing
