#pragma once

#include <string>

#include <boost/shared_ptr.hpp>

#include "base/browser_code.h"
#include "quayforge/filelist/file_list_types.h"

namespace filelist {

// What the file list needs of the search manager: the query ids of universal searches and
// the store of their replies. The search manager registers itself; empty when it is missing.
class UniversalSearchStore {
public:
    virtual ~UniversalSearchStore() = default;
    virtual std::string general_universal_search_query_id(const std::string& key_word, const std::string& folder,
                                                           bool flag, Category category) = 0;
    virtual BrowserCode add_universal_search_result(const std::string& query_id, const std::string& text) = 0;
    virtual BrowserCode clear_universal_search_result() = 0;
};

void set_universal_search_store(boost::shared_ptr<UniversalSearchStore> store);
boost::shared_ptr<UniversalSearchStore> get_universal_search_store();

}  // namespace filelist
