// A reader of coefficient files as the Vivado memory cores accept them, kept
// apart from the program so that it can judge what the program writes:
//   keyword = value ;   with the keywords memory_initialization_radix and
//   memory_initialization_vector in any case; values separated by commas
//   and/or white space; a ; ends a statement and the rest of its line is a
//   comment; every digit must be valid for the radix.
#pragma once

#include <cctype>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tolvane::testing {

// The radix stays 0 until a radix statement is read, and the words are kept in the order the
// vector lists them.
struct coe_contents {
    int radix = 0;
    std::vector<std::uint32_t> words;
};

// Holds only a reference to the text, so the string must outlive the parser. A single cursor `at_`
// moves forward through the text and is never reset, so parse is meant to run once per parser.
class coe_parser {
public:
    explicit coe_parser(const std::string& text)
        : text_{text}
    {
    }

    // The radix and the words, or nullopt with the reason in `error`.
    std::optional<coe_contents> parse()
    {
        bool has_radix = false;
        bool has_vector = false;
        coe_contents contents;
        // Each pass starts on a non-blank character. A bare ; there opens a comment to the end of
        // its line, as in "; a comment\n".
        for (skip_space(); at_ < text_.size(); skip_space()) {
            if (take(';')) {
                skip_comment();
                continue;
            }
            // take_word stops at a blank, a comma, a ; or a =, so "memory_initialization_radix=16"
            // splits at the =. Text that starts with a comma gives an empty keyword and fails at
            // the = check.
            const std::string keyword = lowercase(take_word());
            skip_space();
            if (!take('='))
                return fail("expected = after '" + keyword + "'");
            if (keyword == "memory_initialization_radix") {
                skip_space();
                const std::string digits = take_word();
                // Only these exact spellings pass, so "016" or "0x10" is rejected before stoi can
                // see it.
                if (digits != "2" && digits != "10" && digits != "16")
                    return fail("radix '" + digits + "'");
                contents.radix = std::stoi(digits);
                has_radix = true;
                skip_space();
                if (!take(';'))
                    return fail("radix without ;");
            } else if (keyword == "memory_initialization_vector") {
                // The vector's digits are checked against contents.radix, which is only meaningful
                // once a radix has been read.
                if (!has_radix)
                    return fail("vector before radix");
                // read_vector has already stored the reason in error_.
                if (!read_vector(contents))
                    return std::nullopt;
                // A second vector statement appends its words to those of the first.
                has_vector = true;
            } else {
                return fail("unknown keyword '" + keyword + "'");
            }
            // After either statement the rest of the line is ignored. In "= 101 11\t0, ; trailing
            // comment 5" the 5 is never read. In "1;\n2" the newline stops the skip, so 2 is read
            // as a keyword and fails for lack of =.
            skip_comment();
        }
        // Neither statement is optional, so the text ";" alone is rejected here.
        if (!has_radix || !has_vector)
            return fail("radix or vector missing");
        return contents;
    }

    const std::string& error() const { return error_; }

private:
    bool read_vector(coe_contents& contents)
    {
        for (;;) {
            // Commas and blanks are interchangeable and may repeat, so "101 11\t0," yields three
            // values.
            while (at_ < text_.size() && (is_space(text_[at_]) || text_[at_] == ','))
                ++at_;
            // Reaching the end before a ; fails, as with "1,2".
            if (at_ == text_.size()) {
                fail("vector without ;");
                return false;
            }
            if (take(';'))
                return true;
            const std::string value = take_word();
            // Blanks, commas and ; are consumed above, so an empty word means the cursor sits on a
            // =, which the message names.
            if (value.empty()) {
                fail(std::string{"unexpected '"} + text_[at_] + "'");
                return false;
            }
            std::uint64_t word = 0;
            for (char c : value) {
                const int digit = digit_value(c);
                // This rejects 2 under radix 2 and a under radix 10. Any sign, x or other letter
                // gives -1.
                if (digit < 0 || digit >= contents.radix) {
                    fail("digit '" + std::string{c} + "' outside radix " + std::to_string(contents.radix));
                    return false;
                }
                // The 64-bit sum is checked after every digit, so it never exceeds 0xffffffff
                // before the next multiply and cannot wrap. For 1ffffffff it reaches 0x1ffffffff
                // at the ninth digit and fails.
                word = word * static_cast<std::uint64_t>(contents.radix) + static_cast<std::uint64_t>(digit);
                if (word > 0xffffffffu) {
                    fail("value " + value + " wider than 32 bits");
                    return false;
                }
            }
            contents.words.push_back(static_cast<std::uint32_t>(word));
        }
    }

    // Accepts hex digits in either case and returns -1 for any other character. The caller applies
    // the radix limit.
    static int digit_value(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    // The cast avoids passing a negative char to isspace, which is undefined. \r counts as a
    // blank, so CR LF files parse.
    static bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

    static std::string lowercase(std::string word)
    {
        for (char& c : word)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return word;
    }

    void skip_space()
    {
        while (at_ < text_.size() && is_space(text_[at_]))
            ++at_;
    }

    // After a ; the rest of the line is a comment.
    void skip_comment()
    {
        // Stops before the \n without consuming it. The caller's skip_space then consumes it.
        while (at_ < text_.size() && text_[at_] != '\n')
            ++at_;
    }

    bool take(char c)
    {
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }

    std::string take_word()
    {
        const std::size_t from = at_;
        while (at_ < text_.size() && !is_space(text_[at_]) && text_[at_] != ',' && text_[at_] != ';'
               && text_[at_] != '=')
            ++at_;
        return text_.substr(from, at_ - from);
    }

    // Returning nullopt_t lets parse write return fail(...) for its optional result. read_vector
    // ignores the value and returns false itself.
    std::nullopt_t fail(const std::string& why)
    {
        error_ = why;
        return std::nullopt;
    }

    const std::string& text_;
    std::size_t at_ = 0;
    std::string error_;
};

} // namespace tolvane::testing
