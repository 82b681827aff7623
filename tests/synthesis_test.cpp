// The memory file in hardware: read into a block RAM by synthesis, placed,
// routed and packed into an iCE40 bitstream, swapped into a placed design,
// and read by a strict reader of the format. Each way must give back exactly
// the words of the dump, least significant byte first, and nothing after them.
#include "consumers.hpp"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <utility>

namespace tolvane::testing {
namespace {

// --- The design -------------------------------------------------------------

// A byte-wide memory with a write port, as a processor's memory has: without
// one, synthesis drops the bit lanes that the dump happens to hold constant.
// It has room for one word more than the dump, which must stay undefined.
struct design {
    std::size_t words = 0; // in the dump
    std::size_t depth = 0; // bytes in the memory
    std::size_t address_bits = 0;
    bool binary = false;
    std::string image = "dump.txt.mem";

    design(std::size_t dump_words, bool binary_text, std::size_t least_depth = 0)
        : words{dump_words}
        , depth{std::max(4 * dump_words + 4, least_depth)}
        , binary{binary_text}
    {
        while ((std::size_t{1} << address_bits) < depth)
            ++address_bits;
    }

    std::string verilog() const
    {
        std::ostringstream v;
        v << "module rom (input clk, input we, input [" << address_bits - 1 << ":0] addr,\n"
          << "            input [7:0] din, output reg [7:0] dout);\n"
          << "  (* ram_style = \"block\" *) reg [7:0] mem [0:" << depth - 1 << "];\n"
          << "  initial " << (binary ? "$readmemb" : "$readmemh") << "(\"" << image << "\", mem);\n"
          << "  always @(posedge clk) begin\n"
          << "    if (we) mem[addr] <= din;\n"
          << "    dout <= mem[addr];\n"
          << "  end\n"
          << "endmodule\n";
        return v.str();
    }

    // Reads the words and the spare one after them, a byte a clock, and
    // prints each word rebuilt least significant byte first. A netlist that
    // icebox_vlog wrote from a bitstream has a port for each bit.
    std::string testbench(bool port_per_bit) const
    {
        std::ostringstream ports;
        ports << ".clk(clk), .we(1'b0)";
        if (port_per_bit) {
            for (std::size_t bit = 0; bit < address_bits; ++bit)
                ports << ", .\\addr[" << bit << "] (addr[" << bit << "])";
            for (int bit = 0; bit < 8; ++bit)
                ports << ", .\\din[" << bit << "] (1'b0), .\\dout[" << bit << "] (dout[" << bit << "])";
        } else {
            ports << ", .addr(addr), .din(8'h00), .dout(dout)";
        }
        std::ostringstream v;
        v << "`timescale 1ns/1ps\n"
          << "module tb;\n"
          << "  reg clk = 0;\n"
          << "  reg [" << address_bits - 1 << ":0] addr = 0;\n"
          << "  wire [7:0] dout;\n"
          << "  reg [7:0] lane [0:3];\n"
          << "  integer i, b;\n"
          << "  rom dut (" << ports.str() << ");\n"
          << "  always #5 clk = ~clk;\n"
          << "  initial begin\n"
          << "    for (i = 0; i < " << words + 1 << "; i = i + 1) begin\n"
          << "      for (b = 0; b < 4; b = b + 1) begin\n"
          << "        addr = 4 * i + b;\n"
          << "        @(posedge clk);\n"
          << "        #1 lane[b] = dout;\n"
          << "      end\n"
          << "      $display(\"%h%h%h%h\", lane[3], lane[2], lane[1], lane[0]);\n"
          << "    end\n"
          << "    $finish;\n"
          << "  end\n"
          << "endmodule\n";
        return v.str();
    }

    // The pins of a part, the clock first and on a global buffer's pin.
    std::string pins(const std::vector<const char*>& part_pins) const
    {
        std::ostringstream pcf;
        pcf << "set_io clk " << part_pins[0] << "\nset_io we " << part_pins[1] << "\n";
        std::size_t next = 2;
        for (std::size_t bit = 0; bit < address_bits; ++bit)
            pcf << "set_io addr[" << bit << "] " << part_pins[next++] << "\n";
        for (int bit = 0; bit < 8; ++bit) {
            pcf << "set_io din[" << bit << "] " << part_pins[next++] << "\n";
            pcf << "set_io dout[" << bit << "] " << part_pins[next++] << "\n";
        }
        return pcf.str();
    }
};

// The iCE40 parts a design is placed on: the smallest whose block RAM holds
// the memory. Each has 512 bytes a block RAM.
struct ice40_part {
    const char* nextpnr_options;
    std::size_t block_rams;
    std::vector<const char*> pins; // the clock's first
};

const ice40_part ice40_parts[] = {
    {"--hx1k --package tq144", 16, {"21", "1",  "2",  "3",  "4",  "7",  "8",  "9",  "10", "11", "12",
                                    "19", "20", "22", "23", "24", "25", "26", "28", "29", "31", "32",
                                    "33", "34", "37", "38", "39", "41", "42", "43", "44", "45", "47"}},
    {"--hx8k --package ct256", 32, {"J3",  "A1",  "A2",  "A5", "A6", "A7", "A9", "A10", "A11", "A15", "A16", "B1",
                                    "B2",  "B3",  "B4",  "B5", "B6", "B7", "B8", "B9",  "B10", "B11", "B12", "B13",
                                    "B14", "B15", "B16", "C1", "C2", "C3", "C4", "C5",  "C6",  "C7",  "C8"}},
};

const ice40_part* ice40_part_for(const design& d)
{
    for (const ice40_part& part : ice40_parts) {
        if (d.depth <= 512 * part.block_rams && d.address_bits + 18 <= part.pins.size())
            return &part;
    }
    ADD_FAILURE() << "a memory of " << d.depth << " bytes is larger than the block RAM of any iCE40 here";
    return nullptr;
}

// --- Running the tools ----------------------------------------------------

// Runs shell commands in the folder with all output in tools.log; on failure
// the test fails with that log.
bool run_in(const fs::path& folder, const std::string& commands)
{
    const std::string command = "cd '" + folder.string() + "' && (" + commands + ") >tools.log 2>&1";
    if (std::system(command.c_str()) == 0)
        return true;
    ADD_FAILURE() << commands << "\n" << read_file(folder / "tools.log");
    return false;
}

// Every warning of Yosys' is an error here, but for the port resizing that its
// own Xilinx block RAM mapping reports about itself.
const std::string yosys = "yosys -q -w 'Resizing cell port rom\\.mem' -e .";

// Yosys' simulation models of the iCE40 cells, in the data folder that Yosys
// names itself, or that sits beside it, or else Debian's.
const std::string& ice40_models()
{
    static const std::string models = [] {
        fs::path data = command_output("yosys-config --datdir 2>/dev/null");
        if (data.empty()) {
            const fs::path program = command_output("command -v yosys");
            if (!program.empty())
                data = program.parent_path().parent_path() / "share" / "yosys";
        }
        if (data.empty() || !fs::is_directory(data))
            data = "/usr/share/yosys";
        return (data / "ice40" / "cells_sim.v").string();
    }();
    return models;
}

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in{text};
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The words a testbench printed, undefined bits as x.
std::vector<std::string> printed_words(const fs::path& folder)
{
    return lines_of(split_words(read_file(folder / "tools.log")).first);
}

std::vector<std::string> simulate(const fs::path& folder, const design& d, const std::string& netlist,
                                  bool port_per_bit)
{
    write_file(folder / "tb.v", d.testbench(port_per_bit));
    if (!run_in(folder,
                "iverilog -g2012 -DNO_ICE40_DEFAULT_ASSIGNMENTS -o sim tb.v " + netlist + " " + ice40_models()
                    + " && vvp -n sim"))
        return {};
    return printed_words(folder);
}

// Hexadecimal digits of a string of bits, most significant first; a digit of
// undefined bits is x, one partly undefined is ?.
std::string hex_of_bits(const std::string& bits)
{
    std::string hex;
    for (std::size_t at = 0; at + 4 <= bits.size(); at += 4) {
        const std::string nibble = bits.substr(at, 4);
        if (nibble == "xxxx")
            hex += 'x';
        else if (nibble.find_first_not_of("01") != std::string::npos)
            hex += '?';
        else
            hex += "0123456789abcdef"[std::stoi(nibble, nullptr, 2)];
    }
    return hex;
}

// Words from a little-endian array of two-digit bytes (xx where undefined).
std::vector<std::string> words_of_bytes(const std::vector<std::string>& bytes, std::size_t count)
{
    std::vector<std::string> words;
    for (std::size_t word = 0; word < count; ++word) {
        std::string text;
        for (std::size_t lane = 4; lane-- > 0;) {
            const std::size_t at = 4 * word + lane;
            text += at < bytes.size() ? bytes[at] : "??";
        }
        words.push_back(text);
    }
    return words;
}

// --- The consumers ----------------------------------------------------------

// Yosys reads the memory file at synthesis: the memory's INIT, after the
// memory's cells are collected into one.
std::vector<std::string> yosys_init(const fs::path& folder, const design& d)
{
    write_file(folder / "rom.v", d.verilog());
    if (!run_in(folder, yosys + " -p 'read_verilog rom.v; proc; memory_collect; write_json rom.json'"))
        return {};
    // Searched for by hand: std::regex recurses once a character, and the
    // INIT of a large memory is longer than the stack allows.
    const std::string json = read_file(folder / "rom.json");
    const std::string key = "\"INIT\": \"";
    const std::size_t start = json.find(key);
    const std::size_t end = start == std::string::npos ? start : json.find('"', start + key.size());
    if (end == std::string::npos) {
        ADD_FAILURE() << "no INIT in the memory";
        return {};
    }
    const std::string bits = json.substr(start + key.size(), end - start - key.size());
    if (bits.find_first_not_of("01xz") != std::string::npos) {
        ADD_FAILURE() << "an INIT that is not made of bits";
        return {};
    }
    std::vector<std::string> words;
    for (std::size_t word = 0; word <= d.words && 32 * (word + 1) <= bits.size(); ++word)
        words.push_back(hex_of_bits(bits.substr(bits.size() - 32 * (word + 1), 32)));
    return words;
}

// Synthesised for an iCE40 into SB_RAM40_4K cells, then simulated with
// Yosys' model of them.
std::vector<std::string> ice40_netlist(const fs::path& folder, const design& d)
{
    write_file(folder / "rom.v", d.verilog());
    if (!run_in(folder, yosys + " -p 'read_verilog rom.v; synth_ice40 -top rom; write_verilog -noattr syn.v'"))
        return {};
    return simulate(folder, d, "syn.v", false);
}

// Synthesised for a 7-series Xilinx part, whose block RAM models carry timing
// only: the INIT_xx parameters of the RAMB18E1 or RAMB36E1 cells are decoded
// instead. Each cell holds one slice of the addresses, all eight bits of a
// byte, in the order of its name (mem.0.0, mem.0.1, ...); any other layout
// stops the test with what it found.
std::vector<std::string> xilinx_init(const fs::path& folder, const design& d)
{
    write_file(folder / "rom.v", d.verilog());
    if (!run_in(folder, yosys + " -p 'read_verilog rom.v; synth_xilinx -top rom; write_verilog -noattr syn.v'"))
        return {};
    // The netlist is read a line at a time: a cell opens with its type, lists
    // one parameter a line and closes with its name.
    std::istringstream netlist{read_file(folder / "syn.v")};
    const std::regex cell_start{R"(  (\w+) #\()"};
    const std::regex parameter{R"(    \.(\w+)\((.*)\),?)"};
    const std::regex cell_end{R"(  \) \\(\S+) +\()"};
    const std::regex init_value{R"(256'h([0-9a-fx]{64}))"};
    std::vector<std::string> bytes;
    std::size_t cells = 0;
    std::string type;
    std::string read_width;
    std::vector<std::pair<std::size_t, std::string>> inits; // row and its 64 digits
    for (std::string line; std::getline(netlist, line);) {
        std::smatch found;
        if (std::regex_match(line, found, cell_start)) {
            type = found[1];
            read_width.clear();
            inits.clear();
        } else if (type.empty()) {
            continue;
        } else if (std::regex_match(line, found, parameter)) {
            const std::string name = found[1];
            const std::string value = found[2];
            std::smatch digits;
            if (name == "READ_WIDTH_A")
                read_width = value;
            else if (name.rfind("INIT_", 0) == 0 && name.size() == 7 && std::regex_match(value, digits, init_value))
                inits.emplace_back(std::stoul(name.substr(5), nullptr, 16), digits[1]);
        } else if (std::regex_match(line, found, cell_end)) {
            const std::string name = found[1];
            const std::string cell_type = std::exchange(type, std::string{});
            if (cell_type.rfind("RAMB", 0) != 0)
                continue;
            std::smatch slice;
            const bool known_type = cell_type == "RAMB18E1" || cell_type == "RAMB36E1";
            const bool byte_wide = read_width == "32'sd9" || read_width == "32'd9" || read_width == "32'sd18"
                || read_width == "32'd18" || read_width == "32'sd36" || read_width == "32'd36";
            const bool sliced_by_address = std::regex_match(name, slice, std::regex{R"(.*\.0\.(\d+))"});
            if (!known_type || !byte_wide || !sliced_by_address) {
                ADD_FAILURE() << "a block RAM layout this test cannot decode: " << cell_type << " " << name
                              << " read width " << read_width;
                return {};
            }
            const std::size_t cell_bytes = 32 * (cell_type == "RAMB18E1" ? 64 : 128);
            const std::size_t first = std::stoul(slice[1]) * cell_bytes;
            bytes.resize(std::max(bytes.size(), first + cell_bytes), "??");
            for (const auto& [row, hex] : inits) {
                // Each INIT_xx holds 32 bytes, the lowest address rightmost.
                for (std::size_t k = 0; k < 32; ++k)
                    bytes[first + 32 * row + k] = hex.substr(62 - 2 * k, 2);
            }
            ++cells;
        }
    }
    if (cells == 0) {
        ADD_FAILURE() << "no block RAM in the netlist";
        return {};
    }
    return words_of_bytes(bytes, d.words + 1);
}

// Synthesises the design and places and routes it for the smallest iCE40
// that holds the memory, leaving rom.asc; then runs `then` on it.
bool place_on_ice40(const fs::path& folder, const design& d, const std::string& then)
{
    const ice40_part* part = ice40_part_for(d);
    if (part == nullptr)
        return false;
    write_file(folder / "rom.v", d.verilog());
    write_file(folder / "rom.pcf", d.pins(part->pins));
    return run_in(folder,
                  yosys
                      + " -p 'read_verilog rom.v; synth_ice40 -top rom -json syn.json'"
                        " && nextpnr-ice40 -q "
                      + part->nextpnr_options + " --pcf rom.pcf --json syn.json --asc rom.asc && " + then);
}

// Placed and routed, packed into a bitstream, unpacked, and turned back into
// a netlist, which is simulated.
std::vector<std::string> ice40_bitstream(const fs::path& folder, const design& d)
{
    if (!place_on_ice40(folder, d,
                        "icepack rom.asc rom.bin && iceunpack rom.bin back.asc"
                        " && icebox_vlog -p rom.pcf -n rom back.asc >chip.v"))
        return {};
    return simulate(folder, d, "chip.v", true);
}

// A design placed with random contents, which icebram then replaces in the
// routed design by the memory file, as a user changes the program of a
// processor without synthesising it again. icebram swaps whole block RAMs of
// 512 bytes.
std::vector<std::string> icebram_swap(const fs::path& folder, const design& first)
{
    design d{first.words, first.binary, (4 * first.words + 4 + 511) / 512 * 512};
    d.image = "random.hex";
    if (!run_in(folder, "icebram -s 1 -g 8 " + std::to_string(d.depth) + " >random.hex")
        || !place_on_ice40(folder, d,
                           "icebram random.hex dump.txt.mem <rom.asc >swapped.asc"
                           " && icebox_vlog -p rom.pcf -n rom swapped.asc >chip.v"))
        return {};
    return simulate(folder, d, "chip.v", true);
}

// SRecord reads a $readmemh file into the byte image. It takes the width of
// each value from its digits, so the file must also hold exactly one
// two-digit value for each byte.
std::vector<std::string> srecord_image(const fs::path& folder, const design&)
{
    if (!run_in(folder, "srec_cat dump.txt.mem -VMem -o image.bin -binary"))
        return {};
    std::istringstream tokens{read_file(folder / "dump.txt.mem")};
    std::size_t count = 0;
    for (std::string token; tokens >> token; ++count) {
        if (token.size() != 2) {
            ADD_FAILURE() << "'" << token << "' is not one byte";
            return {};
        }
    }
    const std::string image = read_file(folder / "image.bin");
    if (count != image.size()) {
        ADD_FAILURE() << count << " values for " << image.size() << " bytes";
        return {};
    }
    std::vector<std::string> bytes;
    for (const char byte : image) {
        char text[3];
        std::snprintf(text, sizeof text, "%02x", static_cast<unsigned>(static_cast<unsigned char>(byte)));
        bytes.emplace_back(text);
    }
    // The image ends with the dump: what a spare word would read is nothing.
    std::vector<std::string> words = words_of_bytes(bytes, (bytes.size() + 3) / 4);
    words.push_back("--------");
    return words;
}

struct consumer {
    const char* name;
    const char* needs;   // commands it needs, for the skip message
    const char* install; // where they come from
    bool reads_binary;   // takes $readmemb files too
    const char* spare;   // what the word after the dump reads as
    std::vector<std::string> (*read_back)(const fs::path&, const design&);
    std::size_t most_words = 0; // the most it can hold, 0 for no limit
};

// The words the largest iCE40's block RAM holds, with the spare one after them.
const std::size_t ice40_most_words = (512 * ice40_parts[std::size(ice40_parts) - 1].block_rams - 4) / 4;

const consumer consumers[] = {
    {"yosys_init", "yosys", "apt-get install yosys", true, "xxxxxxxx", yosys_init},
    {"ice40_netlist", "yosys iverilog", "apt-get install yosys iverilog", true, "xxxxxxxx", ice40_netlist},
    {"xilinx_init", "yosys", "apt-get install yosys", true, "xxxxxxxx", xilinx_init},
    {"ice40_bitstream", "yosys nextpnr-ice40 icepack iceunpack icebox_vlog iverilog",
     "apt-get install yosys nextpnr-ice40 fpga-icestorm iverilog", true, "00000000", ice40_bitstream, ice40_most_words},
    {"icebram", "yosys nextpnr-ice40 icebram icebox_vlog iverilog",
     "apt-get install yosys nextpnr-ice40 fpga-icestorm iverilog", false, "00000000", icebram_swap, ice40_most_words},
    {"srecord", "srec_cat", "apt-get install srecord", false, "--------", srecord_image},
};

std::vector<std::string> expected_words(const std::vector<std::uint32_t>& words, const consumer& c)
{
    std::vector<std::string> expected = lines_of(hex_lines(words));
    expected.push_back(c.spare);
    return expected;
}

#define SKIP_WITHOUT_TOOLS(c)                                                                                          \
    if (const std::string missing = missing_command((c).needs); missing.empty()) {                                     \
    } else                                                                                                             \
        TOLVANE_SKIP(std::string{(c).name} + " needs " + missing + " (" + (c).install + ")")

// --- Real dumps, as the Linux program writes them and as the Windows one does

void keep_first_lines(const fs::path& file, std::size_t count)
{
    const std::string text = read_file(file);
    std::size_t end = 0;
    for (std::size_t line = 0; line < count && end != std::string::npos; ++line) {
        end = text.find('\n', end);
        if (end != std::string::npos)
            ++end;
    }
    write_file(file, text.substr(0, end));
}

using hardware_case = std::tuple<std::string, bool, consumer>;

// Every dump with every consumer, but Binary Text dumps only with those that
// read $readmemb files: icebram and SRecord read hexadecimal only.
std::vector<hardware_case> hardware_cases()
{
    std::vector<hardware_case> cases;
    for (const std::string& name : consumer_dump_names()) {
        const bool binary = is_binary_text(consumer_dump(name));
        for (const bool windows_line_ends : {false, true}) {
            for (const consumer& c : consumers) {
                if (!binary || c.reads_binary)
                    cases.emplace_back(name, windows_line_ends, c);
            }
        }
    }
    return cases;
}

class mars_dumps_in_hardware : public ::testing::TestWithParam<hardware_case> {};

TEST_P(mars_dumps_in_hardware, give_back_every_word)
{
    const auto& [name, windows_line_ends, c] = GetParam();
    SKIP_WITHOUT_TOOLS(c);
    converted_dump converted{name, windows_line_ends};
    // Of a dump larger than an iCE40's block RAM, the iCE40 checks take the
    // words that fit, from the first lines of the memory file; the other
    // consumers check every word.
    if (c.most_words != 0 && converted.words.size() > c.most_words) {
        keep_first_lines(converted.folder / "dump.txt.mem", c.most_words);
        converted.words.resize(c.most_words);
    }
    const design d{converted.words.size(), converted.binary};
    EXPECT_EQ(c.read_back(converted.folder.path(), d), expected_words(converted.words, c));
}

INSTANTIATE_TEST_SUITE_P(golden, mars_dumps_in_hardware, ::testing::ValuesIn(hardware_cases()), [](const auto& row) {
    return test_name_of(std::get<0>(row.param)) + (std::get<1>(row.param) ? "_windows" : "") + "_"
        + std::get<2>(row.param).name;
});

// --- Each check catches a wrong memory file ----------------------------------

struct corruption {
    const char* name;
    std::function<void(std::vector<std::string>& lines)> apply; // to the lines of the memory file
};

std::string reversed_bytes(const std::string& line)
{
    std::istringstream in{line};
    std::vector<std::string> bytes;
    for (std::string byte; in >> byte;)
        bytes.insert(bytes.begin(), byte);
    std::string out;
    for (const std::string& byte : bytes)
        out += byte + " ";
    return out;
}

const corruption corruptions[] = {
    {"bytes_reversed", [](auto& lines) { lines[0] = reversed_bytes(lines[0]); }},
    {"line_dropped", [](auto& lines) { lines.erase(lines.begin() + 1); }},
    {"words_swapped", [](auto& lines) { std::swap(lines[0], lines[1]); }},
    {"bit_flipped", [](auto& lines) { lines[1][1] = lines[1][1] == 'b' ? 'a' : 'b'; }},
    {"surplus_line", [](auto& lines) { lines.push_back(lines[0]); }},
    // The right bytes in the right order, but a word to a line.
    {"word_per_line",
     [](auto& lines) {
         for (std::string& line : lines) {
             std::istringstream in{line};
             std::string word;
             for (std::string byte; in >> byte;)
                 word += byte;
             line = word;
         }
     }},
};

class wrong_memory_files : public ::testing::TestWithParam<std::tuple<consumer, corruption>> {};

TEST_P(wrong_memory_files, are_caught)
{
    const auto& [c, wrong] = GetParam();
    SKIP_WITHOUT_TOOLS(c);
    converted_dump converted{"three_words.hex.txt", false};
    const fs::path mem = converted.folder / "dump.txt.mem";
    std::vector<std::string> lines = lines_of(read_file(mem));
    wrong.apply(lines);
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    write_file(mem, text);

    const design d{converted.words.size(), false};
    // A consumer may reject the file outright, or read back other words; what
    // it reports on the way is expected here, not a failure.
    std::vector<std::string> words;
    {
        ::testing::TestPartResultArray reported;
        ::testing::ScopedFakeTestPartResultReporter quiet{
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &reported};
        words = c.read_back(converted.folder.path(), d);
    }
    EXPECT_NE(words, expected_words(converted.words, c));
}

INSTANTIATE_TEST_SUITE_P(checks, wrong_memory_files,
                         ::testing::Combine(::testing::ValuesIn(consumers), ::testing::ValuesIn(corruptions)),
                         [](const auto& row) {
                             return std::string{std::get<0>(row.param).name} + "_" + std::get<1>(row.param).name;
                         });

} // namespace
} // namespace tolvane::testing
