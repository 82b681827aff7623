// How a path is given to the Windows file functions. Paths of the classic
// length are passed as typed; longer ones open only in the extended-length
// form (\\?\), which takes a full path. So the length that decides is the
// full path's, whatever was typed: a short relative name in a deep folder is
// a long path. Paths already in the device (\\.\) or the extended namespace
// are passed as they are; rewriting them would name another file or none.
#pragma once

#include <cstddef>
#include <string>

namespace tolvane::platform {

// The longest full path that the classic functions take for any file: 260
// characters less the terminating NUL and room for an 8.3 name in a folder.
inline constexpr std::size_t classic_path_limit = 260 - 12;

// The name to open for `typed`, given its full path (empty when the full path
// is unknown). Written for any character type, so that it can be tried on
// any platform; Windows gives it wide strings.
template <class Char>
std::basic_string<Char> file_name_for(const std::basic_string<Char>& typed, const std::basic_string<Char>& full)
{
    const auto separator = [](Char c) { return c == Char('\\') || c == Char('/'); };
    const auto in_a_namespace = [&](const std::basic_string<Char>& path) {
        return path.size() >= 4 && separator(path[0]) && separator(path[1])
            && (path[2] == Char('.') || path[2] == Char('?')) && separator(path[3]);
    };
    if (in_a_namespace(typed) || full.empty() || full.size() < classic_path_limit)
        return typed;
    if (in_a_namespace(full))
        return full;
    const std::basic_string<Char> extended{Char('\\'), Char('\\'), Char('?'), Char('\\')};
    // A share on another machine, \\server\share\..., becomes \\?\UNC\server\share\....
    if (separator(full[0]) && separator(full[1]))
        return extended + std::basic_string<Char>{Char('U'), Char('N'), Char('C'), Char('\\')} + full.substr(2);
    return extended + full;
}

} // namespace tolvane::platform
