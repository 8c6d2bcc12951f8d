#include "merrowsdk/logiccenter/sync_logic_center.h"

#include <boost/make_shared.hpp>
#include <boost/property_tree/ptree.hpp>

#include "base/http/http_engine.h"
#include "base/qlm/library_manager.h"
#include "base/util/ptree_json.h"
#include "merrowsdk/base/http_engine_factory.h"
#include "merrowsdk/base/internal_log.h"
#include "merrowsdk/edition/edition.h"
#include "merrowsdk/filelist/cumbrel_file_list_manager.h"
#include "merrowsdk/filetransfer/cumbrel_file_trans_manager.h"
#include "merrowsdk/merrowmanager/merrow_manager.h"
#include "merrowsdk/ohclouddiskmanager/oh_cloud_disk_manager.h"
#include "merrowsdk/setting/app_setting_manager.h"
#include "merrowsdk/setting/personal_setting_manager.h"
#include "merrowsdk/weburl/cumbrel_web_url_manager.h"

namespace merrow {

namespace {

using boost::property_tree::ptree;

ptree parse(const std::string& text) {
    ptree tree;
    if (!base::util::read_json_bounded(text, tree)) {
        tree.clear();
    }
    return tree;
}

// Creates the manager when the field is empty and runs its start; false when none was made.
template <typename Field, typename Make, typename Start>
bool build(Field& field, Make make, Start start) {
    if (field) {
        return true;
    }
    auto made = make();
    if (!made) {
        return false;
    }
    field = made;
    start(*made);
    return true;
}

// Every key present, checked in order: the first missing one fails the event.
bool has_keys(const ptree& tree, std::initializer_list<const char*> keys) {
    for (const char* key : keys) {
        if (!MERROW_CHECK(tree.get_child_optional(key))) {
            return false;
        }
    }
    return true;
}

}  // namespace

base::SafeRefcountObject<SyncLogicCenter>& SyncLogicCenter::holder() {
    static auto* holder = new base::SafeRefcountObject<SyncLogicCenter>();
    return *holder;
}

int SyncLogicCenter::initialize(const std::string& text) {
    const ptree tree = parse(text);
    const auto cache_dir = tree.get_optional<std::string>("app_cache_dir");
    if (!cache_dir) {
        internal_log(SDK_LOG_ERROR, "SyncLogicCenter::initialize app_cache_dir not found");
        return 7;
    }
    if (!MERROW_CHECK(!cache_dir->empty())) {
        return 7;
    }
    _app_cache_dir = *cache_dir;
    bool made = build(_web_url_manager, [] { return boost::make_shared<CumbrelWebUrlManager>(); },
                      [](WebUrlManager& m) { m.initialize(); });
    // The HTTP engine's start result is not looked at: an engine without a working client
    // still starts, and its requests fail one by one.
    made = made && build(_http_engine, [] { return base::http::engine::create_http_engine(); },
                         [](base::http::HttpEngine& e) { (void)e.initialize(); });
    made = made && build(_library_manager, [] { return boost::make_shared<base::qlm::LibraryManager>(); },
                         [](base::qlm::LibraryManager& m) { (void)m.initialize(); });
    if (!edition::kEnterprise) {
        made = made && build(_oh_cloud_disk_manager, [] { return boost::make_shared<ohclouddisk::OhCloudDiskMgr>(); },
                             [](ohclouddisk::OhCloudDiskMgr& m) { m.initialize(); });
    }
    const std::string app_dir = _app_cache_dir;
    made = made && build(_app_setting_manager, [] { return boost::make_shared<setting::AppSettingManager>(); },
                         [&app_dir](setting::AppSettingManager& m) { m.initialize(app_dir.c_str()); });
    made = made && build(_personal_setting_manager,
                         [] { return boost::make_shared<setting::PersonalSettingManager>(); },
                         [](setting::PersonalSettingManager& m) { m.initialize(); });
    made = made && build(_file_list_manager, [] { return boost::make_shared<CumbrelFileListManager>(); },
                         [](FileListManager& m) { m.initialize(); });
    made = made && build(_file_trans_manager, [] { return boost::make_shared<CumbrelFileTransManager>(); },
                         [](FileTransManager& m) { m.initialize(); });
    made = made && build(_merrow_manager, [] { return boost::make_shared<MerrowManager>(); },
                         [](MerrowManager& m) { m.initialize(); });
    if (!MERROW_CHECK(made)) {
        return 6;
    }
    return 0;
}

void SyncLogicCenter::adopt_merrow_manager(boost::shared_ptr<MerrowManager> manager) {
    if (_merrow_manager && _merrow_manager != manager) {
        _merrow_manager->uninitialize();
    }
    _merrow_manager = std::move(manager);
}

void SyncLogicCenter::uninitialize() {
    if (_merrow_manager) {
        _merrow_manager->uninitialize();
    }
    if (_file_list_manager) {
        _file_list_manager->uninitialize();
    }
    if (_file_trans_manager) {
        _file_trans_manager->uninitialize();
    }
    if (_web_url_manager) {
        _web_url_manager->uninitialize();
    }
    if (_app_setting_manager) {
        _app_setting_manager->uninitialize();
    }
    if (_personal_setting_manager) {
        _personal_setting_manager->uninitialize();
    }
    if (_http_engine) {
        _http_engine->uninitialize();
    }
    if (_library_manager) {
        _library_manager->uninitialize();
    }
    if (_oh_cloud_disk_manager) {
        _oh_cloud_disk_manager->uninitialize();
        _oh_cloud_disk_manager.reset();
    }
    _app_cache_dir.clear();
}

int SyncLogicCenter::init_internal_state(const std::string& text) {
    const ptree tree = parse(text);
    if (!tree.get_child_optional("cid")) {
        return 7;
    }
    const auto user_dir = tree.get_optional<std::string>("user_cache_dir");
    if (!user_dir) {
        internal_log(SDK_LOG_ERROR, "SyncLogicCenter::initialize user_cache_dir not found");
        return 7;
    }
    if (!MERROW_CHECK(!user_dir->empty())) {
        return 7;
    }
    _user_cache_dir = *user_dir;
    if (_web_url_manager) {
        _web_url_manager->init_internal_state(text);
    }
    if (_file_list_manager) {
        _file_list_manager->init_internal_state(text);
    }
    if (_file_trans_manager) {
        _file_trans_manager->init_internal_state(text);
    }
    if (_merrow_manager) {
        _merrow_manager->init_internal_state(_user_cache_dir);
    }
    base::NotifyCenter::notify_init_internal();
    return 0;
}

int SyncLogicCenter::clear_internal_state() {
    base::NotifyCenter::notify_clear_internal();
    if (_web_url_manager) {
        _web_url_manager->clear_internal_state();
    }
    if (_file_list_manager) {
        _file_list_manager->clear_internal_state();
    }
    if (_file_trans_manager) {
        _file_trans_manager->clear_internal_state();
    }
    if (_merrow_manager) {
        _merrow_manager->clear_internal_state(true);
    }
    _user_cache_dir.clear();
    return 0;
}

int SyncLogicCenter::set_common_param(const std::string& text) {
    if (!_web_url_manager) {
        return 5;
    }
    return _web_url_manager->set_common_param(text);
}

int SyncLogicCenter::notify_event(ClientEvent event, const std::string& text) {
    // Event 3 passes its text on as it came; the others read their keys.
    if (event == CLIENT_EVENT_WEB_INVOKE) {
        base::NotifyCenter::notify_web_invoke_arrived(text);
        return 0;
    }
    const ptree tree = parse(text);
    try {
        switch (event) {
        case CLIENT_EVENT_SETTING_CHANGE:
            if (!has_keys(tree, {"section", "option", "value"})) {
                return 7;
            }
            base::NotifyCenter::notify_setting_change(tree.get<std::string>("section"), tree.get<std::string>("option"),
                                                      tree.get<std::string>("value"));
            return 0;
        case CLIENT_EVENT_MEMBERSHIP_CHANGE: {
            if (!has_keys(tree, {"vip_flag", "max_upload_file_size"})) {
                return 7;
            }
            const int vip = tree.get<int>("vip_flag");
            const auto max_size = tree.get<std::int64_t>("max_upload_file_size");
            if (_web_url_manager) {
                _web_url_manager->set_vip_flag(vip);
                _web_url_manager->set_max_upload_file_size(max_size);
            }
            base::NotifyCenter::notify_member_ship_change(vip);
            return 0;
        }
        case CLIENT_EVENT_PRIVILEGE_CARD: {
            if (!has_keys(tree, {"is_work_paid", "is_life_paid", "work_end_time", "life_end_time",
                                 "max_upload_file_size"})) {
                return 7;
            }
            const bool work = tree.get<bool>("is_work_paid");
            const bool life = tree.get<bool>("is_life_paid");
            const auto work_end = tree.get<std::int64_t>("work_end_time");
            const auto life_end = tree.get<std::int64_t>("life_end_time");
            const auto max_size = tree.get<std::int64_t>("max_upload_file_size");
            if (_web_url_manager) {
                _web_url_manager->set_work_paid_flag(work);
                _web_url_manager->set_max_upload_file_size(max_size);
            }
            base::NotifyCenter::notify_privilege_card_changed(work, life, work_end, life_end);
            return 0;
        }
        default:
            return 7;
        }
    } catch (const std::exception& error) {
        // A value that does not convert changes nothing.
        internal_log(SDK_LOG_ERROR, "SyncLogicCenter::notify_event exception[%s]", error.what());
        return 7;
    }
}

}  // namespace merrow
