#include "search/syzygy.h"

#include <tbprobe.h>

namespace {
int largestPieces = 0;
}

int initTablebases(const std::string& path) {
    if (path.empty() || path == "<empty>") {
        // The kit cannot be emptied safely (freeing it breaks the next
        // initialisation), so its old tables stay mapped but are never probed.
        largestPieces = 0;
        return 0;
    }
    // Initialising again without freeing first is what the kit supports.
    tb_init(path.c_str());
    largestPieces = static_cast<int>(TB_LARGEST);
    return largestPieces;
}

int tablebaseLargest() { return largestPieces; }
