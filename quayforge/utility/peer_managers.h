#pragma once

// What the utility functions need of managers of other kernel subsystems. Each manager
// registers itself here while it runs and clears its slot when it stops; an empty slot means
// the manager is missing, and every utility function answers for that case.
#include <cstdint>
#include <string>

#include <boost/shared_ptr.hpp>

#include "base/browser_code.h"

namespace utility {
namespace peers {

// The product switch manager: the user's P2P mode and the product common switches.
class ProductSwitchPeer {
public:
    virtual ~ProductSwitchPeer() = default;
    virtual BrowserCode get_p2p_mode(std::int32_t* mode) = 0;
    virtual BrowserCode set_common_switch(std::int32_t type, bool on) = 0;
};

// The BitTorrent download manager.
class BtDownloadPeer {
public:
    virtual ~BtDownloadPeer() = default;
    virtual BrowserCode update_common_param(const std::string& version, const std::string& tmuss,
                                            const std::string& device_id, const std::string& user_agent,
                                            std::uint64_t uid) = 0;
};

// The personal sync engine adapter.
class MerrowPeer {
public:
    virtual ~MerrowPeer() = default;
    virtual BrowserCode get_use_status(bool& used) = 0;
};

// The enterprise sync engine adapter.
class EntMerrowPeer {
public:
    virtual ~EntMerrowPeer() = default;
    virtual BrowserCode refresh_upload_limit() = 0;
};

// The outside upload library's limit refresh (it needs the user centre, 5 without it).
class UploadLimitPeer {
public:
    virtual ~UploadLimitPeer() = default;
    virtual BrowserCode refresh_upload_limit() = 0;
};

void set_productswitch_manager(boost::shared_ptr<ProductSwitchPeer> peer);
boost::shared_ptr<ProductSwitchPeer> get_productswitch_manager();
void set_btdownload_manager(boost::shared_ptr<BtDownloadPeer> peer);
boost::shared_ptr<BtDownloadPeer> get_btdownload_manager();
void set_merrow_manager(boost::shared_ptr<MerrowPeer> peer);
boost::shared_ptr<MerrowPeer> get_merrow_manager();
void set_ent_merrow_adapter(boost::shared_ptr<EntMerrowPeer> peer);
boost::shared_ptr<EntMerrowPeer> get_ent_merrow_adapter();
void set_upload_limit(boost::shared_ptr<UploadLimitPeer> peer);
boost::shared_ptr<UploadLimitPeer> get_upload_limit();

}  // namespace peers
}  // namespace utility
