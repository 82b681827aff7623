// The manual page states every exit status and message of the program as
// the program's one table of outcomes says them, and no other status.
#include "messages.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <string>

namespace tolvane::testing {
namespace {

// The manual page's section of exit statuses: each status and its text.
std::map<int, std::string> statuses_in_the_manual_page()
{
    const std::string page = read_file(fs::path{TOLVANE_SOURCE_DIR} / "doc" / "tolvane.1.in");
    const std::size_t from = page.find(".SH EXIT STATUS");
    const std::size_t to = page.find(".SH", from + 1);
    std::map<int, std::string> texts;
    const std::string section = page.substr(from, to - from);
    const std::regex entry{R"(\.TP\n\.B (\d+)\n((?:[^.][^\n]*\n)+))"};
    for (std::sregex_iterator at{section.begin(), section.end(), entry}, end; at != end; ++at)
        texts[std::stoi((*at)[1])] = (*at)[2];
    return texts;
}

// A message's fixed words as the page quotes them, on one line.
std::string fixed_words(std::string_view words)
{
    std::string text{words};
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

TEST(manual_page, states_every_status_and_message)
{
    std::map<int, std::string> page = statuses_in_the_manual_page();
    std::set<int> statuses;
    for (const outcome_message& message : outcome_messages) {
        statuses.insert(message.status);
        ASSERT_TRUE(page.count(message.status)) << "status " << message.status;
        std::string text = page[message.status];
        for (char& c : text)
            c = c == '\n' ? ' ' : c;
        EXPECT_NE(text.find(fixed_words(message.before)), std::string::npos)
            << "status " << message.status << ": " << text;
        if (message.between != told::nothing) {
            EXPECT_NE(text.find(fixed_words(message.after)), std::string::npos)
                << "status " << message.status << ": " << text;
        }
    }
    std::set<int> stated;
    for (const auto& [status, text] : page)
        stated.insert(status);
    EXPECT_EQ(stated, statuses);
}

} // namespace
} // namespace tolvane::testing
