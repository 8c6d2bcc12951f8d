#pragma once

#include <string>

namespace tessik {

// A torrent's file names are outside input: every path element must be a plain name (not
// empty, not "." or "..", no separator, no NUL), so nothing lands outside the download folder.
// Takes the bencoded info dictionary; answers false and the offending element when not.
bool info_names_are_safe(const char* data, int size, std::string& offending);

}  // namespace tessik
