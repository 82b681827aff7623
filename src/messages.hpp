// What a run ends with: the exit status of each outcome and the words of its
// message. The console program and the web page both speak them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string_view>

namespace tolvane {

// The process exit status of each outcome, beside its console message.
enum class exit_status : int {
    done = 0,              // "Done."
    invalid_arguments = 1, // "Invalid arguments!" and the usage text
    dump_not_opened = 2,   // "Failed to open \"%s\"!" with the dump's path
    mem_not_created = 3,   // "Failed to open \"%s\"!" with the memory file's name
    coe_not_created = 4,   // "Failed to open \"%s\"!" with the coefficient file's name
    bad_line = 5,          // "Error in file! %d" with the line's width
    dump_not_read = 6,     // "Failed to read \"%s\"!" with the dump's path
    output_not_written = 7 // "Failed to write \"%s\"!" with the output's name
};

inline constexpr std::string_view done_message = "Done.\n";

// The messages that quote a name: the words before it, the name, and the end.
inline constexpr std::string_view open_failed = "Failed to open \"";
inline constexpr std::string_view read_failed = "Failed to read \"";
inline constexpr std::string_view write_failed = "Failed to write \"";
inline constexpr std::string_view name_quoted = "\"!\n";

// "Error in file! %d", with the width however wide, in a buffer of the
// caller's: no memory is asked for once the outputs are open.
struct bad_line_message {
    char text[48];

    explicit bad_line_message(std::int64_t width)
    {
        std::snprintf(text, sizeof text, "Error in file! %lld", static_cast<long long>(width));
    }
};

} // namespace tolvane
