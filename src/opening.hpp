// The order in which a driver opens a dump and creates its outputs, for the
// console program and the web page alike.
#pragma once

#include "convert/convert.hpp"

#include <cstdio>

namespace tolvane {

// Opens the dump, then creates the memory file, then the coefficient file,
// each only once the one before it is open, and converts in `work`. Each
// opener gives a stream or nullptr; the first that fails gives the outcome,
// and what was opened before it is closed again.
template <class OpenDump, class CreateMem, class CreateCoe>
conversion open_and_convert(converter& work, OpenDump&& open_dump, CreateMem&& create_mem, CreateCoe&& create_coe)
{
    std::FILE* dump = open_dump();
    if (dump == nullptr)
        return {outcome::dump_not_opened};
    std::FILE* mem = create_mem(dump);
    if (mem == nullptr) {
        std::fclose(dump);
        return {outcome::mem_not_created};
    }
    std::FILE* coe = create_coe(dump, mem);
    if (coe == nullptr) {
        std::fclose(dump);
        std::fclose(mem);
        return {outcome::coe_not_created};
    }
    return convert_dump(work, dump, mem, coe);
}

} // namespace tolvane
