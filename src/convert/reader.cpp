#include "reader.hpp"

#include <cstring>

namespace tolvane {

dump_reader start_reading(std::FILE* dump, converter& work)
{
    // The dump is read in large blocks straight into the conversion's buffer.
    std::setvbuf(dump, nullptr, _IONBF, 0);
    char* block = work.dump + converter::margin;
    // Nothing was read before the dump's first character.
    block[-1] = '\0';
    return {dump, block, 0, 0, 0, false, false};
}

dump_reader read_next_block(dump_reader reader)
{
    char* const block = reader.block;
    if (reader.got > 0) {
        // The line the last block ended within: a word line's length of it
        // moves to just before the block; of a longer one only its length
        // counts. So does the character read last.
        const char last = block[reader.got - 1];
        const std::int64_t left = static_cast<std::int64_t>(reader.got) - reader.start;
        if (left > 0 && left <= static_cast<std::int64_t>(longest_word_line))
            std::memmove(block - left, block + reader.start, static_cast<std::size_t>(left));
        block[-1] = last;
        reader.base += static_cast<std::int64_t>(reader.got);
        reader.start = -left;
    }
    reader.got = std::fread(block, 1, dump_reader::block_size, reader.stream);
    if (reader.got < dump_reader::block_size) {
        reader.failed = std::ferror(reader.stream) != 0;
        reader.ended = !reader.failed;
    }
    // The scan's last step looks at whole steps: what it looks at beyond the
    // dump is nothing.
    const std::size_t steps_end = (reader.got + scan_width - 1) / scan_width * scan_width;
    std::memset(block + reader.got, 0, steps_end - reader.got);
    return reader;
}

} // namespace tolvane
