#pragma once

#include <cstdint>
#include <string>

#include <boost/enable_shared_from_this.hpp>
#include <boost/noncopyable.hpp>
#include <boost/property_tree/ptree_fwd.hpp>
#include <boost/thread/mutex.hpp>

#include "base/browser_code.h"
#include "base/notify_center.h"
#include "base/processor_manager.h"
#include "base/safe_refcount_object.h"

namespace enterprise {

enum CoworkMessageType : std::int32_t { kEnterpriseSpaceNotice = 1 };

// Enterprise-space notices to the host (event 94) and the file-permission conflict number of
// each enterprise space switched into, whose change makes the enterprise file list rebuild
// its cache. The pending marker is guarded by _mutex; the query is registered and started on
// the switching thread, its reply arrives on the network loop.
class EnterpriseManager : private boost::noncopyable,
                          public boost::enable_shared_from_this<EnterpriseManager>,
                          public base::ProcessorManager,
                          public base::NotifyCenter {
public:
    BrowserCode initialize();
    void uninitialize();
    BrowserCode action_arrived(const std::string& text) override;
    BrowserCode check_message(const std::string& text);
    BrowserCode switch_enterprise_space(const char* cid);
    void get_file_permit_conflict_info();
    BrowserCode on_get_file_permit_conflict_info_return(long long cookie, int error,
                                                        const boost::property_tree::ptree& result);

private:
    boost::mutex _mutex;
    std::int64_t _pending = -1;
};

}  // namespace enterprise

extern base::SafeRefcountObject<enterprise::EnterpriseManager> g_object_enterprise_manager;
