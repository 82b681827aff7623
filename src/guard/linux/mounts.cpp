/*
 * Reads /proc/self/mountinfo a line at a time through getline, into a buffer the table owns and
 * reuses, and copies each line into a mount_line. parse then cuts that copy into fields in place,
 * so the field pointers live inside `line.text` and go stale once it is assigned again. mount_of
 * reads the number of an open file's mount from /proc/self/fdinfo.
 */
#include "guard/linux/mounts.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <new>

#include <sys/sysmacros.h>

namespace tolvane::platform {

namespace {

// The table's fields escape blanks, tabs, line ends and backslashes as
// three octal digits.
void unescape(char* field)
{
    // Writes over the field it reads, never ahead of it, since each four-character escape becomes
    // one character: "a\040b" becomes "a b".
    char* to = field;
    for (const char* from = field; *from != '\0'; ++from) {
        // A backslash without three octal digits after it is copied as it stands; a first digit of
        // at most 3 keeps the value under 256.
        if (from[0] == '\\' && from[1] >= '0' && from[1] <= '3' && from[2] >= '0' && from[2] <= '7' && from[3] >= '0'
            && from[3] <= '7') {
            *to++ = static_cast<char>((from[1] - '0') * 64 + (from[2] - '0') * 8 + (from[3] - '0'));
            // With the loop's own step, this skips the backslash and all three digits.
            from += 3;
        } else {
            *to++ = *from;
        }
    }
    *to = '\0';
}

} // namespace

bool parse(mount_line& line)
{
    // The six fixed fields, then those after "-" (type, source, super options); the optional
    // fields between are skipped, not kept.
    char* fields[10] = {};
    char* at = line.text.data();
    std::size_t count = 0;
    bool after_separator = false;
    // id parent major:minor root point options [optional...] - type source super
    while (at != nullptr && count < std::size(fields)) {
        char* end = std::strchr(at, ' ');
        if (end != nullptr)
            *end = '\0';
        if (count < 6 || after_separator)
            fields[count++] = at;
        else if (std::strcmp(at, "-") == 0)
            after_separator = true;
        // Each blank was overwritten with a NUL above, so each field is its own C string inside
        // `line.text`.
        at = end == nullptr ? nullptr : end + 1;
    }
    unsigned major_number = 0;
    unsigned minor_number = 0;
    // Fewer than nine fields means the line ends before its super options (fields[8]).
    if (count < 9 || std::sscanf(fields[0], "%u", &line.id) != 1
        || std::sscanf(fields[2], "%u:%u", &major_number, &minor_number) != 2)
        return false;
    // "8:1" gives makedev(8, 1).
    line.device = makedev(major_number, minor_number);
    line.root = fields[3];
    line.point = fields[4];
    line.type = fields[6];
    line.source = fields[7];
    line.options = fields[8];
    for (char* field : {line.root, line.point, line.type, line.source, line.options})
        unescape(field);
    return true;
}

mount_table::mount_table()
    : table{std::fopen("/proc/self/mountinfo", "re")}
{
}

mount_table::~mount_table()
{
    std::free(text);
    if (table != nullptr)
        std::fclose(table);
}

bool mount_table::next_text(mount_line& line)
{
    if (table == nullptr || broken)
        return false;
    // Cleared so that ENOMEM from getline can be told from the end of the table.
    errno = 0;
    const ssize_t length = getline(&text, &room, table);
    if (length < 0) {
        if (errno == ENOMEM)
            throw std::bad_alloc();
        // A read error sets `broken`, so later calls return false and failed() reports it; a plain
        // end of the table leaves it unset.
        broken = std::ferror(table) != 0;
        return false;
    }
    line.text.assign(text, static_cast<std::size_t>(length));
    if (!line.text.empty() && line.text.back() == '\n')
        line.text.pop_back();
    return true;
}

bool mount_of(int fd, unsigned& id)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fdinfo/%d", fd);
    std::FILE* info = std::fopen(path, "re");
    if (info == nullptr)
        return false;
    char line[256];
    bool found = false;
    // Stops at the first "mnt_id:" line; false if the file has none.
    while (!found && std::fgets(line, sizeof line, info) != nullptr)
        found = std::sscanf(line, "mnt_id: %u", &id) == 1;
    std::fclose(info);
    return found;
}

} // namespace tolvane::platform
