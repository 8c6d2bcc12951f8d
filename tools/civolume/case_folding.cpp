#include "tools/civolume/case_folding.h"

#include <dirent.h>
#include <sys/stat.h>

#include <memory>

namespace civolume {

bool same_name_ignoring_case(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

namespace {

// The stored name in `dir` matching `name` ignoring case; the exact spelling wins.
bool find_stored(const std::string& dir, const std::string& name, std::string& stored) {
    struct stat st;
    if (lstat((dir + "/" + name).c_str(), &st) == 0) {
        stored = name;
        return true;
    }
    std::unique_ptr<DIR, int (*)(DIR*)> d(opendir(dir.c_str()), closedir);
    if (!d) return false;
    while (dirent* e = readdir(d.get())) {
        if (same_name_ignoring_case(e->d_name, name)) {
            stored = e->d_name;
            return true;
        }
    }
    return false;
}

}  // namespace

std::string resolve_ignoring_case(const std::string& root, const std::string& path, bool* exists) {
    std::string out;
    bool found = true;
    std::size_t pos = 1;
    while (pos <= path.size()) {
        std::size_t end = path.find('/', pos);
        if (end == std::string::npos) end = path.size();
        std::string part = path.substr(pos, end - pos);
        pos = end + 1;
        if (part.empty()) continue;
        std::string stored;
        if (found && part != "." && part != ".." && find_stored(root + out, part, stored)) {
            out += "/" + stored;
        } else {
            found = false;
            out += "/" + part;
        }
    }
    if (exists) *exists = found;
    return out.empty() ? "/" : out;
}

}  // namespace civolume
