// A dump converted through real files, and held to the model of the format.
#pragma once

#include "convert/convert.hpp"
#include "dump_model.hpp"
#include "support.hpp"

#include <cstdio>
#include <stdexcept>
#include <string>

namespace tolvane::testing {

struct converted_files {
    conversion result;
    std::string mem;
    std::string coe;
};

// Writes the dump as FOLDER/NAME and converts it, in the blocks of WORK,
// into NAME.mem and NAME.coe beside it.
inline converted_files convert_through_files(converter& work, const fs::path& folder, const std::string& name,
                                             const std::string& dump)
{
    write_file(folder / name, dump);
    std::FILE* in = std::fopen((folder / name).string().c_str(), "rb");
    std::FILE* mem = std::fopen((folder / (name + ".mem")).string().c_str(), "wb");
    std::FILE* coe = std::fopen((folder / (name + ".coe")).string().c_str(), "wb");
    if (in == nullptr || mem == nullptr || coe == nullptr)
        throw std::runtime_error{"cannot open the scratch files"};
    converted_files out;
    out.result = convert_dump(work, in, mem, coe);
    out.mem = read_file(folder / (name + ".mem"));
    out.coe = read_file(folder / (name + ".coe"));
    return out;
}

// The conversion of DUMP gave what the model says it must.
inline void expect_as_modelled(const converted_files& out, const std::string& dump)
{
    const expected_conversion expected = model_conversion(dump);
    EXPECT_EQ(out.result.result, expected.result);
    EXPECT_EQ(out.result.width, expected.width);
    EXPECT_EQ(out.result.line_number, expected.line_number);
    EXPECT_EQ(out.result.line_offset, expected.line_offset);
    // Whole files of megabytes: a difference is reported without them.
    EXPECT_TRUE(out.mem == native_text(expected.mem)) << "memory files differ";
    EXPECT_TRUE(out.coe == native_text(expected.coe)) << "coefficient files differ";
}

} // namespace tolvane::testing
