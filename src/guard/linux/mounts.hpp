// The mount table, /proc/self/mountinfo: which mount shows an open file, and
// what each mount is (its device number, type, source and options).
#pragma once

#include "guard/storage.hpp"

#include <cstdio>
#include <string>

#include <sys/sysmacros.h>

namespace tolvane::platform {

// One line of the table, its fields in place, unescaped.
struct mount_line {
    std::string text;
    unsigned id = 0;
    dev_t device = 0;
    char* root = nullptr;
    char* point = nullptr;
    char* type = nullptr;
    char* source = nullptr;
    char* options = nullptr;
};

// Splits `line.text` into its fields; false for a line that is not one of
// the table's.
bool parse(mount_line& line);

// The table, read a line at a time, each as long as it is.
class mount_table {
public:
    mount_table();
    mount_table(const mount_table&) = delete;
    mount_table& operator=(const mount_table&) = delete;
    ~mount_table();

    bool opened() const { return table != nullptr; }
    // The next line whose id and device number `wanted(id, device)` asks
    // for; false at the end of the table or on an error (`failed`).
    template <class Wanted>
    bool next(mount_line& line, Wanted&& wanted);
    bool failed() const { return broken; }

private:
    bool next_text(mount_line& line);

    std::FILE* table;
    char* text = nullptr;
    std::size_t room = 0;
    bool broken = false;
};

template <class Wanted>
bool mount_table::next(mount_line& line, Wanted&& wanted)
{
    while (next_text(line)) {
        unsigned id = 0;
        unsigned major_number = 0;
        unsigned minor_number = 0;
        if (std::sscanf(line.text.c_str(), "%u %*u %u:%u", &id, &major_number, &minor_number) != 3
            || !wanted(id, static_cast<dev_t>(makedev(major_number, minor_number))))
            continue;
        if (parse(line))
            return true;
        broken = true;
        return false;
    }
    return false;
}

// Calls `use(line)` for each mount of the table that `wanted(id, device)`
// asks for. A table that cannot be read, or a line of it that makes no
// sense, makes the storage unknown.
template <class Wanted, class Use>
void each_mount(storage& held, Wanted&& wanted, Use&& use)
{
    mount_table table;
    mount_line line;
    while (table.next(line, wanted))
        use(line);
    if (!table.opened() || table.failed())
        held.unknown = true;
}

// The mount that shows an open file, by the number the system gives it.
bool mount_of(int fd, unsigned& id);

} // namespace tolvane::platform
