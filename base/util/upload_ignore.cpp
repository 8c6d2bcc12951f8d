#include "base/util/upload_ignore.h"

#include <vector>

#include <boost/regex.hpp>

#include "base/internal_log.h"
#include "base/util/path_names.h"

namespace base {
namespace util {

namespace {

// Searched anywhere in the file name, Perl syntax, default flags ("^" and "$" also match at
// inner line breaks). The custom folder icon is exactly "Icon" and a carriage return: a
// looser pattern would also drop user files whose names end in "Ico" or "Icon".
const char* const kIgnoredNamePatterns[] = {
    "\\.crdownload$",
    "\\.tmre$",
    "\\.tmtp$",
    "\\.tolmeralirra\\.p\\.downloading$",
    "\\.tolmeralirra\\.downloading$",
    "\\.tolmeralirra\\.pt2ptdownloading$",
    "\\.tolmeralirra\\.uploading\\.cfg$",
    "\\.tolmeralirra\\.downloading\\.cfg$",
    "\\.tolmeralirra\\.pt2ptdownloading\\.cfg$",
    "^~\\$",
    "\\.tmp$",
    "\\.voskeltmp$",
    "\\.swp$",
    "\\.td$",
    "\\.td\\.cfg$",
    "\\.part$",
    "^desktop\\.ini$",
    "^voskelShareFile\\.cfg$",
    "~$",
    "^\\.~",
    "__MACOSX$",
    "\\.DS_Store$",
    "\\AIcon\\r\\z",
    "\\.localized$",
};

const std::vector<boost::regex>& ignored_name_expressions() {
    static const std::vector<boost::regex> expressions = [] {
        std::vector<boost::regex> compiled;
        for (const char* pattern : kIgnoredNamePatterns) {
            compiled.emplace_back(pattern, boost::regex::perl);
        }
        return compiled;
    }();
    return expressions;
}

}  // namespace

bool is_upload_file_need_ignored(const std::string& path) {
    const std::string name = get_file_name(path);
    if (!BASE_CHECK(!name.empty())) {
        return false;
    }
    try {
        for (const auto& expression : ignored_name_expressions()) {
            if (boost::regex_search(name, expression)) {
                return true;
            }
        }
    } catch (const std::exception& e) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "is_upload_file_need_ignored exception[%s]", e.what());
    }
    return false;
}

}  // namespace util
}  // namespace base
