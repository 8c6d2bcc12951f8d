#pragma once

#include <atomic>
#include <string>
#include <vector>

#include <boost/enable_shared_from_this.hpp>
#include <boost/function.hpp>
#include <boost/noncopyable.hpp>
#include <boost/property_tree/ptree_fwd.hpp>

#include "base/browser_code.h"

namespace base {

// Receives the records of the files that changed, in input order (also an empty list).
using LocalFileScanCallback = boost::function<BrowserCode(std::vector<boost::property_tree::ptree>)>;

// Checks a caller's list of known files ({"localPath", "mtime", "size"}) against the disk in
// one pass on the worker loop and reports each file whose size or modification time moved
// ({"local_path", "mtime", "size"}). start and stop run on the owner's thread; the running
// flag is the only shared state. Must be owned by a shared pointer.
class LocalFileScanner : private boost::noncopyable, public boost::enable_shared_from_this<LocalFileScanner> {
public:
    virtual ~LocalFileScanner() = default;

    // 0 when the scan is queued; 2 while one is pending or running; 7 for an empty list;
    // 5 when the worker loop is not running.
    // A caller done with its list moves it in rather than having it copied.
    BrowserCode start(std::vector<boost::property_tree::ptree> items, const LocalFileScanCallback& callback);
    // Clears the running flag: a pending scan does nothing, a running one calls nobody. 0.
    BrowserCode stop();
    bool is_running() const { return _running.load(); }

    // The pass itself (worker loop): 0, 2 when a record could not be read, 7 for an empty list.
    BrowserCode scan_file_logic_thread(const std::vector<boost::property_tree::ptree>& items,
                                       const LocalFileScanCallback& callback);
    // Fills the record with the file's current facts: 0 (left empty when the file is missing
    // or no regular file), 2 when its facts cannot be read, 7 for an empty path.
    static BrowserCode scan_file_item(const std::string& path, boost::property_tree::ptree& record);
    static bool is_file_changed(const boost::property_tree::ptree& known, const boost::property_tree::ptree& current);

private:
    std::atomic<bool> _running{false};
};

}  // namespace base
