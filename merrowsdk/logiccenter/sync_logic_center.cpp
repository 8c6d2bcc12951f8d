#include "merrowsdk/logiccenter/sync_logic_center.h"

#include <boost/make_shared.hpp>

#include "base/http/http_engine.h"
#include "merrowsdk/base/http_engine_factory.h"
#include "merrowsdk/base/sync_sdk_code.h"
#include "merrowsdk/filelist/cumbrel_file_list_manager.h"
#include "merrowsdk/filetransfer/cumbrel_file_trans_manager.h"
#include "merrowsdk/merrowmanager/merrow_manager.h"
#include "merrowsdk/setting/app_setting_manager.h"
#include "merrowsdk/setting/personal_setting_manager.h"
#include "merrowsdk/weburl/cumbrel_web_url_manager.h"

namespace merrow {

base::SafeRefcountObject<SyncLogicCenter>& SyncLogicCenter::holder() {
    static auto* holder = new base::SafeRefcountObject<SyncLogicCenter>();
    return *holder;
}

int SyncLogicCenter::initialize(const char* text) {
    // The URL table comes first: every later manager may ask it for the account.
    if (!_web_url_manager) {
        auto table = boost::make_shared<CumbrelWebUrlManager>();
        table->initialize();
        _web_url_manager = table;
    }
    // Its result is not looked at: an engine without a working client still starts, and its
    // requests fail one by one.
    if (!_http_engine) {
        _http_engine = base::http::engine::create_http_engine();
        if (!MERROW_CHECK(_http_engine)) {
            return 6;
        }
        (void)_http_engine->initialize();
    }
    _app_setting_manager = boost::make_shared<setting::AppSettingManager>();
    _app_setting_manager->initialize(text);
    _personal_setting_manager = boost::make_shared<setting::PersonalSettingManager>();
    _personal_setting_manager->initialize();
    auto file_list = boost::make_shared<CumbrelFileListManager>();
    auto file_trans = boost::make_shared<CumbrelFileTransManager>();
    if (!MERROW_CHECK(file_list && file_trans)) {
        return 6;
    }
    file_list->initialize();
    _file_list_manager = file_list;
    file_trans->initialize();
    _file_trans_manager = file_trans;
    return 0;
}

void SyncLogicCenter::uninitialize() {
    if (_merrow_manager) {
        _merrow_manager->uninitialize();
    }
    if (_file_trans_manager) {
        _file_trans_manager->uninitialize();
    }
    if (_file_list_manager) {
        _file_list_manager->uninitialize();
    }
    if (_web_url_manager) {
        _web_url_manager->uninitialize();
    }
    if (_personal_setting_manager) {
        _personal_setting_manager->uninitialize();
    }
    if (_app_setting_manager) {
        _app_setting_manager->uninitialize();
    }
    if (_http_engine) {
        _http_engine->uninitialize();
    }
}

}  // namespace merrow
