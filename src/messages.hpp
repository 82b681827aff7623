// How a run ends: for every outcome its exit status and its message, in one
// table that the console program and the web page both speak from.
#pragma once

#include "convert/convert.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string_view>

namespace tolvane {

inline constexpr std::string_view usage_text =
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

// What a message tells between its fixed words.
enum class told { nothing, dump_path, mem_name, coe_name, width };

struct outcome_message {
    outcome result;
    int status; // the process exit status
    std::string_view before;
    told between;
    std::string_view after;
};

inline constexpr outcome_message outcome_messages[] = {
    {outcome::done, 0, "Done.\n", told::nothing, ""},
    {outcome::invalid_arguments, 1, "Invalid arguments!\n", told::nothing, usage_text},
    {outcome::dump_not_opened, 2, "Failed to open \"", told::dump_path, "\"!\n"},
    {outcome::mem_not_created, 3, "Failed to open \"", told::mem_name, "\"!\n"},
    {outcome::coe_not_created, 4, "Failed to open \"", told::coe_name, "\"!\n"},
    {outcome::bad_line, 5, "Error in file! ", told::width, ""},
    {outcome::dump_not_read, 6, "Failed to read \"", told::dump_path, "\"!\n"},
    {outcome::mem_not_written, 7, "Failed to write \"", told::mem_name, "\"!\n"},
    {outcome::coe_not_written, 7, "Failed to write \"", told::coe_name, "\"!\n"},
};

constexpr bool one_message_per_outcome_in_order()
{
    for (std::size_t i = 0; i < std::size(outcome_messages); ++i) {
        if (outcome_messages[i].result != static_cast<outcome>(i))
            return false;
    }
    return std::size(outcome_messages) == static_cast<std::size_t>(outcome::coe_not_written) + 1;
}
static_assert(one_message_per_outcome_in_order(), "every outcome has its row, in the order of the outcomes");

constexpr const outcome_message& message_of(outcome result)
{
    return outcome_messages[static_cast<std::size_t>(result)];
}

constexpr int exit_status_of(outcome result)
{
    return message_of(result).status;
}

// "Error in file! %d"'s number, the width however wide, in a buffer of the
// caller's: no memory is asked for once the outputs are open.
struct width_text {
    char text[24];

    explicit width_text(std::int64_t width) { std::snprintf(text, sizeof text, "%lld", static_cast<long long>(width)); }
};

// The names a message may quote: the dump's path as given, and the names of
// its outputs (empty before they are composed).
struct quoted_names {
    std::string_view dump_path;
    std::string_view mem_name;
    std::string_view coe_name;
};

// Says the message of how a run ended, piece by piece, through `say`, which
// takes a std::string_view.
template <class Say>
void say_message(const conversion& ended, const quoted_names& names, Say&& say)
{
    const outcome_message& message = message_of(ended.result);
    say(message.before);
    switch (message.between) {
    case told::nothing:
        break;
    case told::dump_path:
        say(names.dump_path);
        break;
    case told::mem_name:
        say(names.mem_name);
        break;
    case told::coe_name:
        say(names.coe_name);
        break;
    case told::width:
        say(std::string_view{width_text{ended.width}.text});
        break;
    }
    say(message.after);
}

} // namespace tolvane
