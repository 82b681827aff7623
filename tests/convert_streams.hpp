// The conversion between three streams that a test opened, closed again as
// the program closes them: the dump first, then the memory file, then the
// coefficient file.
#pragma once

#include "convert/convert.hpp"

#include <cstdio>

namespace tolvane::testing {

inline conversion convert_and_close(std::FILE* dump, std::FILE* mem, std::FILE* coe)
{
    const conversion converted = convert_dump(dump, mem, coe);
    std::fclose(dump);
    const bool mem_closed = std::fclose(mem) == 0;
    const bool coe_closed = std::fclose(coe) == 0;
    return with_outputs(converted, mem_closed, coe_closed);
}

} // namespace tolvane::testing
