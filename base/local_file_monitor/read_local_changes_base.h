#pragma once

#include <string>

#include <boost/function.hpp>
#include <boost/property_tree/ptree_fwd.hpp>
#include <boost/shared_ptr.hpp>

#include "base/browser_code.h"

namespace base {

// Receives every batch of change records ({"file_items": [record, ...]}) on the reader's
// own thread; the result is ignored.
using LocalChangesCallback = boost::function<BrowserCode(boost::shared_ptr<boost::property_tree::ptree>)>;

// A source of change batches for one folder tree.
class ReadLocalChangesBase {
public:
    virtual ~ReadLocalChangesBase() = default;
    virtual BrowserCode start(const std::string& folder_path, const LocalChangesCallback& callback) = 0;
    virtual BrowserCode stop() = 0;
};

}  // namespace base
