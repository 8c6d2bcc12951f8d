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
#include "quayforge/utility/peer_managers.h"

namespace productswitch {

// Switch types of segment 2 of the service's switch word.
enum ProductCommonSwitchType : std::int32_t { kSwitchType1 = 1, kSwitchP2pEnable = 2, kSwitchP2pFull = 3 };

// The product common switches kept on the service, with the P2P mode mirrored in the
// per-user setting GeneralSetting/p2p_mode. Requests start on the caller's thread, replies
// arrive on the network loop; the mode member is guarded by _mutex.
class ProductSwitchManager : private boost::noncopyable,
                             public boost::enable_shared_from_this<ProductSwitchManager>,
                             public base::NotifyCenter,
                             public base::ProcessorManager,
                             public utility::peers::ProductSwitchPeer {
public:
    BrowserCode initialize();
    void uninitialize();
    BrowserCode init_internal_state() override;
    BrowserCode clear_internal_state() override;
    BrowserCode get_common_switch(std::int32_t type);
    BrowserCode set_common_switch(std::int32_t type, bool on) override;
    BrowserCode get_p2p_mode(std::int32_t* mode) override;
    BrowserCode setting_change(std::string section, std::string key, std::string value) override;
    BrowserCode on_get_common_switch_return(long long cookie, int error, const boost::property_tree::ptree& result);
    BrowserCode on_set_common_switch_return(long long cookie, int error, const boost::property_tree::ptree& result);
    std::int32_t p2p_mode_member();

private:
    void store_mode(std::int32_t mode);
    // Registers and starts a request unless the manager has been stopped: a sign-in hook
    // still queued at shutdown must not leave a request behind the final clear.
    BrowserCode start_request(long long cookie, const boost::shared_ptr<base::BaseProcessor>& processor);

    boost::mutex _mutex;
    std::int32_t _p2p_mode = 0;
    // The per-user state of this login is open.
    bool _opened = false;
    boost::mutex _life_mutex;
    bool _stopped = false;  // guarded by _life_mutex
};

}  // namespace productswitch

extern base::SafeRefcountObject<productswitch::ProductSwitchManager> g_object_product_switch_manager;
