// What converting a dump must give, worked out from the format alone and in
// the plainest way: lines end at LF, a CR just before the LF belongs to the
// line end, a last line without LF counts in full, and only widths 8 and 32
// are words. The tests and the fuzzer hold the program to it.
#pragma once

#include "convert/convert.hpp"

#include <cstdint>
#include <cstdio>
#include <string>

namespace tolvane::testing {

struct expected_conversion {
    outcome result = outcome::done;
    // Of the line that is no word: its width, number and first byte's place.
    std::int64_t width = 0;
    std::int64_t line_number = 0;
    std::int64_t line_offset = 0;
    std::string mem; // with LF line ends
    std::string coe; // with LF line ends
};

inline expected_conversion model_conversion(const std::string& dump)
{
    expected_conversion expected;
    bool started = false;
    std::size_t at = 0;
    std::int64_t number = 0;
    while (at < dump.size()) {
        const std::size_t start = at;
        ++number;
        const std::size_t lf = dump.find('\n', at);
        std::string line = dump.substr(at, lf == std::string::npos ? std::string::npos : lf - at);
        if (lf != std::string::npos && !line.empty() && line.back() == '\r')
            line.pop_back();
        at = lf == std::string::npos ? dump.size() : lf + 1;

        if (line.size() != 8 && line.size() != 32) {
            expected.result = outcome::bad_line;
            expected.width = static_cast<std::int64_t>(line.size());
            expected.line_number = number;
            expected.line_offset = static_cast<std::int64_t>(start);
            return expected;
        }
        const std::size_t lane = line.size() / 4;
        for (std::size_t k = 4; k-- > 0;)
            expected.mem += line.substr(k * lane, lane) + " ";
        expected.mem += "\n";
        if (!started)
            expected.coe += std::string{"memory_initialization_radix="} + (lane == 8 ? "2" : "16")
                + ";\nmemory_initialization_vector=\n";
        else
            expected.coe += ",\n";
        expected.coe += line;
        started = true;
    }
    expected.coe += ";";
    return expected;
}

// A dump of COUNT words in Hexadecimal Text, each line ended by LF, that
// differ in every digit from one to the next: the multiples of a large odd
// number.
inline std::string hex_dump_of(unsigned count)
{
    std::string dump;
    for (unsigned i = 0; i < count; ++i) {
        char word[16];
        std::snprintf(word, sizeof word, "%08x\n", i * 2654435761u);
        dump += word;
    }
    return dump;
}

} // namespace tolvane::testing
