// What the tests of the programs that consume the outputs share: the real
// dumps converted in a scratch folder, their words, and the words that a
// simulator printed back.
#pragma once

#include "run_program.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace tolvane::testing {

inline const fs::path data_folder = TOLVANE_TEST_DATA;

// The words of a dump, each line read by its own width.
inline std::vector<std::uint32_t> words_of_dump(const std::string& dump)
{
    std::vector<std::uint32_t> words;
    std::istringstream lines{dump};
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        words.push_back(static_cast<std::uint32_t>(std::stoul(line, nullptr, line.size() == 32 ? 2 : 16)));
    }
    return words;
}

inline std::string hex_lines(const std::vector<std::uint32_t>& words)
{
    std::string lines;
    char text[16];
    for (std::uint32_t word : words) {
        std::snprintf(text, sizeof text, "%08x\n", static_cast<unsigned>(word));
        lines += text;
    }
    return lines;
}

// A Binary Text dump: its first line holds 32 digits.
inline bool is_binary_text(const std::string& dump)
{
    return dump.find('\n') >= 32;
}

inline bool have_command(const std::string& name)
{
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// The first of these commands, blank-separated, that is not installed, or
// nothing.
inline std::string missing_command(const std::string& commands)
{
    std::istringstream names{commands};
    for (std::string name; names >> name;) {
        if (!have_command(name))
            return name;
    }
    return {};
}

// What a shell command printed on standard output, without its line end.
inline std::string command_output(const std::string& command)
{
    std::string output;
    if (std::FILE* pipe = popen(command.c_str(), "r")) {
        char chunk[256];
        for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;)
            output.append(chunk, got);
        pclose(pipe);
    }
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r'))
        output.pop_back();
    return output;
}

// The dumps whose outputs the consumers take: the real ones MARS wrote, and
// one of distinct words that fills several block RAMs, where the real ones
// hold mostly zeros beyond their first.
inline std::vector<std::string> consumer_dump_names()
{
    std::vector<std::string> names = dump_names_in(data_folder / "mars");
    names.push_back("distinct_1100.hex.txt");
    return names;
}

inline std::string consumer_dump(const std::string& name)
{
    if (name != "distinct_1100.hex.txt")
        return read_file(data_folder / "mars" / name);
    std::string dump;
    char line[16];
    // Multiplying by an odd number is a bijection on 32-bit words.
    for (std::uint32_t i = 1; i <= 1100; ++i) {
        std::snprintf(line, sizeof line, "%08x\n", static_cast<unsigned>(i * 0x9e3779b9u));
        dump += line;
    }
    return dump;
}

// Converts one of those dumps in a scratch folder, named dump.txt there. With
// `windows_line_ends` the outputs are then given the CR LF line ends that the
// Windows program writes, which its own tests check byte for byte.
struct converted_dump {
    scratch_folder folder;
    std::vector<std::uint32_t> words;
    bool binary = false;

    converted_dump(const std::string& name, bool windows_line_ends)
    {
        const std::string dump = consumer_dump(name);
        words = words_of_dump(dump);
        binary = is_binary_text(dump);
        write_file(folder / "dump.txt", dump);
        const program_run run = run_tolvane({"dump.txt"}, folder.path());
        EXPECT_EQ(run.status, 0) << run.output;
        if (windows_line_ends) {
            for (const char* output : {"dump.txt.mem", "dump.txt.coe"})
                write_file(folder / output, with_crlf(read_file(folder / output)));
        }
    }
};

// The words a simulator printed, undefined bits as x or z, and every line
// that was not a word.
inline std::pair<std::string, std::string> split_words(const std::string& output)
{
    std::string words;
    std::string other;
    std::istringstream lines{output};
    for (std::string line; std::getline(lines, line);) {
        const bool word = line.size() == 8 && line.find_first_not_of("0123456789abcdefxz") == std::string::npos;
        (word ? words : other) += line + "\n";
    }
    return {words, other};
}

} // namespace tolvane::testing
