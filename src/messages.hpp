// What a run ends with: the exit status of each outcome and the words of its
// message. The console program and the web page both speak them.
#pragma once

#include "convert/convert.hpp"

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

// The files a message may name.
enum class named_file { none, dump, mem, coe };

// What the outcome of a conversion says: its exit status and, for a failure
// that quotes a name, the words before the name and whose name it is.
struct outcome_message {
    exit_status status;
    std::string_view failed_to;
    named_file quoted;
};

constexpr outcome_message message_of(outcome result)
{
    switch (result) {
    case outcome::done:
        return {exit_status::done, {}, named_file::none};
    case outcome::bad_line:
        return {exit_status::bad_line, {}, named_file::none};
    case outcome::read_failed:
        return {exit_status::dump_not_read, read_failed, named_file::dump};
    case outcome::mem_write_failed:
        return {exit_status::output_not_written, write_failed, named_file::mem};
    case outcome::coe_write_failed:
        return {exit_status::output_not_written, write_failed, named_file::coe};
    }
    // Not reached: every outcome is handled above. Were one added without a
    // message, the run must still not pass for a success.
    return {exit_status::output_not_written, write_failed, named_file::mem};
}

// The name a message quotes, of the three a run composes.
inline std::string_view quoted_name(named_file quoted, std::string_view dump, std::string_view mem,
                                    std::string_view coe)
{
    return quoted == named_file::dump ? dump : quoted == named_file::mem ? mem : coe;
}

} // namespace tolvane
