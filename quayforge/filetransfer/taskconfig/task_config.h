#pragma once

#include <string>

#include <boost/enable_shared_from_this.hpp>
#include <boost/noncopyable.hpp>
#include <boost/property_tree/ptree_fwd.hpp>

#include "base/browser_code.h"

namespace filetransfer {

// A record file kept beside a transfer's local file: XML enciphered with RC4 under a hidden
// name. Used by one task at a time on its user's thread; no lock.
class TaskConfig : private boost::noncopyable, public boost::enable_shared_from_this<TaskConfig> {
public:
    virtual ~TaskConfig();
    virtual int parse_config(const boost::property_tree::ptree& tree) = 0;
    virtual int compose_config(boost::property_tree::ptree& tree) = 0;

    BrowserCode load(const std::string& path);
    BrowserCode save();
    bool is_valid() const { return _valid; }
    BrowserCode close() { return 0; }
    int load_config(const std::string& path);
    int save_config(const std::string& path);

protected:
    explicit TaskConfig(const std::string& key);

    bool _valid = false;
    std::string _key;
    std::string _record_path;
};

}  // namespace filetransfer
