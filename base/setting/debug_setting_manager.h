#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <boost/core/noncopyable.hpp>
#include <boost/enable_shared_from_this.hpp>
#include <boost/property_tree/ptree_fwd.hpp>
#include <boost/thread/recursive_mutex.hpp>

#include "base/safe_refcount_object.h"

namespace base {
namespace setting {

extern const char* const DEBUG_SETTING_FILE_NAME;

// Diagnostic switches from the enciphered INI file "DebugSet.db", read once at start. Its
// values win over the application settings. Any thread may read; one recursive mutex guards
// the tree.
class DebugSettingManager : private boost::noncopyable,
                            public boost::enable_shared_from_this<DebugSettingManager> {
public:
    DebugSettingManager();
    virtual ~DebugSettingManager();

    int initialize();
    void uninitialize();
    // 7 for an empty folder; 1 for an empty or undecodable file; 0 otherwise (also when the
    // file is missing, expired or unreadable, which leave no values).
    int load_data(const std::string& folder);

    // 0 with the value; 2 when nothing is loaded, the key is missing or its text does not
    // convert; 7 for an empty name. The value is untouched unless 0 is answered.
    int get_string(const std::string& section, const std::string& key, std::string& value);
    int get_bool(const std::string& section, const std::string& key, bool& value);
    int get_int(const std::string& section, const std::string& key, int32_t& value);
    int get_int64(const std::string& section, const std::string& key, int64_t& value);

    // Seconds since the epoch; replaceable so that the expiry can be tested.
    void set_clock(std::function<int64_t()> clock);

private:
    int find(const std::string& section, const std::string& key, std::string& text);

    boost::recursive_mutex _mutex;
    std::unique_ptr<boost::property_tree::ptree> _tree;
    std::function<int64_t()> _clock;
};

}  // namespace setting
}  // namespace base

extern base::SafeRefcountObject<base::setting::DebugSettingManager> g_object_debug_setting_manager;

namespace utility {
// The running debug settings manager; empty before start-up and after shutdown.
boost::shared_ptr<base::setting::DebugSettingManager> get_debug_setting_manager();
}  // namespace utility
