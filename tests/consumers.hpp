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

// Converts one real dump in a scratch folder, named dump.txt there. With
// `windows_line_ends` the outputs are then given the CR LF line ends that the
// Windows program writes, which its own tests check byte for byte.
struct converted_dump {
    scratch_folder folder;
    std::vector<std::uint32_t> words;
    bool binary = false;

    converted_dump(const std::string& name, bool windows_line_ends)
    {
        const std::string dump = read_file(data_folder / "mars" / name);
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
