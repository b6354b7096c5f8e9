// Syzygy tablebases through the Fathom kit.
#pragma once

#include <string>

// Loads the tables of the ':'-separated directory list ("" and "<empty>" mean
// none) and returns the largest piece count found, 0 for none.  The count is
// the engine's own record: the kit keeps an old count after an empty path.
int initTablebases(const std::string& path);

// The largest piece count of the loaded tables, 0 when none are loaded.
int tablebaseLargest();
