#pragma once

// What the utility functions need of managers of other kernel subsystems. Each manager
// registers itself here while it runs and clears its slot when it stops; an empty slot means
// the manager is missing, and every utility function answers for that case.
#include <cstdint>
#include <string>
#include <vector>

#include <boost/function.hpp>
#include <boost/property_tree/ptree_fwd.hpp>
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
    using SyncStatusCallback = boost::function<BrowserCode(
        long long cookie, int error, std::vector<boost::shared_ptr<boost::property_tree::ptree>> records)>;
    virtual ~MerrowPeer() = default;
    virtual BrowserCode get_use_status(bool& used) = 0;
    // Asks the engine for the sync state of a folder's items; the answer comes on its thread.
    virtual BrowserCode get_files_items_sync_status(const std::string&, bool, long long*, SyncStatusCallback) {
        return 5;
    }
    virtual BrowserCode is_file_in_sync_dir_blacklist(const std::string&, bool& in_list) {
        in_list = false;
        return 0;
    }
    virtual bool is_sync_enabled() { return false; }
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

// The push channel's heartbeat observers. The observer runs synchronously after each
// heartbeat exchange with 0 for success, else the error code.
class PushChannelPeer {
public:
    virtual ~PushChannelPeer() = default;
    // An id for unregister_heartbeat.
    virtual std::int64_t register_heartbeat(boost::function<void(int)> observer) = 0;
    virtual void unregister_heartbeat(std::int64_t id) = 0;
};

// The transfer manager as the user centre sees it.
class TransferPeer {
public:
    virtual ~TransferPeer() = default;
    using CmdErrorCallback = boost::function<BrowserCode(bool, const boost::property_tree::ptree&)>;
    // Ids count up from 1.
    virtual std::int64_t register_cmd_error_callback(CmdErrorCallback callback) = 0;
    virtual BrowserCode unregister_cmd_error_callback(std::int64_t id) = 0;
    virtual BrowserCode get_task_count(bool download, std::uint32_t type, std::int32_t* running,
                                       std::int32_t* waiting, std::int32_t* paused, std::int32_t* failed,
                                       const std::string& cid) = 0;
    virtual BrowserCode set_upload_quota(std::int64_t total, std::int64_t used) = 0;
};

// The upload library adapter: hands the account's upload limits to the library again.
class UploadAdapterPeer {
public:
    virtual ~UploadAdapterPeer() = default;
    virtual BrowserCode member_ship_change(std::int32_t membership) = 0;
};

// The enterprise automatic backup: turned off when the account has no backup privilege.
class EntBackupPeer {
public:
    virtual ~EntBackupPeer() = default;
    virtual BrowserCode stop() = 0;
};

// The transfer manager's handlers of the upload library's reports: task trees on their way
// to the host's upload callbacks and listeners, and the answers to history requests.
class UploadTaskPeer {
public:
    virtual ~UploadTaskPeer() = default;
    virtual BrowserCode on_file_upload_cmd_changed(int bits) = 0;
    virtual BrowserCode on_upload_task_cmd_error(const std::string& local_path, bool is_dir, int error) = 0;
    virtual BrowserCode on_file_upload_task_processor_start(const boost::property_tree::ptree& tree) = 0;
    virtual BrowserCode on_file_upload_task_processor_progress(const boost::property_tree::ptree& tree) = 0;
    virtual BrowserCode on_file_upload_task_processor_end(const boost::property_tree::ptree& tree) = 0;
    virtual BrowserCode on_file_upload_task_cmd_generated(const boost::property_tree::ptree& tree) = 0;
    virtual BrowserCode on_select_upload_history_items_return(std::int64_t cookie, int error,
                                                              const boost::property_tree::ptree& items,
                                                              int total) = 0;
    virtual BrowserCode on_search_upload_history_items_return(std::int64_t cookie, int error,
                                                              const std::vector<boost::property_tree::ptree>& items) = 0;
};

// The previous client's data: its cached file list, handed over a batch at a time.
class LirraBrowserDataPeer {
public:
    virtual ~LirraBrowserDataPeer() = default;
    virtual BrowserCode select_file_list_data_for_insert_to_local(int start, int count,
                                                                  std::vector<boost::property_tree::ptree>& records) = 0;
};

// The diff-check report manager: told when the cache was changed outside a diff.
class DiffCheckReportPeer {
public:
    virtual ~DiffCheckReportPeer() = default;
    virtual BrowserCode set_diff_file_change(bool changed) = 0;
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
void set_push_channel(boost::shared_ptr<PushChannelPeer> peer);
boost::shared_ptr<PushChannelPeer> get_push_channel();
void set_transfer_manager(boost::shared_ptr<TransferPeer> peer);
boost::shared_ptr<TransferPeer> get_transfer_manager();
void set_upload_adapter(boost::shared_ptr<UploadAdapterPeer> peer);
boost::shared_ptr<UploadAdapterPeer> get_upload_adapter();
void set_ent_backup_manager(boost::shared_ptr<EntBackupPeer> peer);
boost::shared_ptr<EntBackupPeer> get_ent_backup_manager();
void set_upload_task_manager(boost::shared_ptr<UploadTaskPeer> peer);
boost::shared_ptr<UploadTaskPeer> get_upload_task_manager();
void set_lirrabrowser_data_manager(boost::shared_ptr<LirraBrowserDataPeer> peer);
boost::shared_ptr<LirraBrowserDataPeer> get_lirrabrowser_data_manager();
void set_diff_check_report_manager(boost::shared_ptr<DiffCheckReportPeer> peer);
boost::shared_ptr<DiffCheckReportPeer> get_diff_check_report_manager();

}  // namespace peers
}  // namespace utility
