#pragma once

#include <string>
#include <string_view>

namespace base {
namespace util {

struct AtomicWriteOptions {
    unsigned mode = 0600;
    // A temporary named ".NAME.PID.N.tmp" instead of "NAME.tmp.PID.N", for folders whose
    // readers take every visible file as an entry.
    bool hidden_temporary = false;
};

// Replaces the file so that a crash leaves the old or the new content, never a torn file:
// a temporary of a unique name beside it, fsync, rename over the file, fsync of the folder.
// False with the failing step in *error; the temporary is then removed.
bool replace_file_atomically(const std::string& path, std::string_view content, std::string* error = nullptr,
                             const AtomicWriteOptions& options = AtomicWriteOptions());

// Removes the temporaries of replace_file_atomically in the folder whose writing process
// is gone (a kill during a save); those of live processes stay. Answers how many went.
int remove_stale_temporaries(const std::string& folder);

}  // namespace util
}  // namespace base
