#include "guard/storage.hpp"

#include <algorithm>

namespace tolvane::platform {

bool storage::add(const piece& found)
{
    if (std::find(pieces.begin(), pieces.end(), found) != pieces.end())
        return false;
    pieces.push_back(found);
    return true;
}

bool storage::meets(const storage& other) const
{
    if (unknown || other.unknown)
        return true;
    return std::any_of(pieces.begin(), pieces.end(), [&](const piece& mine) {
        return (mine.kind == piece::file || mine.kind == piece::device)
            && std::find(other.pieces.begin(), other.pieces.end(), mine) != other.pieces.end();
    });
}

} // namespace tolvane::platform
