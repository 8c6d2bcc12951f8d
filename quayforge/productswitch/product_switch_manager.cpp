#include "quayforge/productswitch/product_switch_manager.h"

#include <boost/bind/bind.hpp>
#include <boost/make_shared.hpp>
#include <boost/property_tree/ptree.hpp>

#include "base/common_event.h"
#include "base/internal_log.h"
#include "base/util/setting_accessors.h"
#include "quayforge/productswitch/switchprocessor/get_common_switch_processor.h"
#include "quayforge/productswitch/switchprocessor/set_common_switch_processor.h"
#include "quayforge/user/account_json.h"
#include "quayforge/utility/utility.h"

base::SafeRefcountObject<productswitch::ProductSwitchManager> g_object_product_switch_manager;

namespace productswitch {
namespace {

constexpr int kSwitchSetEvent = 20;
constexpr int kSwitchReadEvent = 21;
const char* const kSection = "GeneralSetting";

using boost::placeholders::_1;
using boost::placeholders::_2;
using boost::placeholders::_3;

std::int32_t stored_mode() {
    std::int32_t mode = 0;
    (void)base::util::get_personal_setting_value_by_key(kSection, "p2p_mode", mode);
    return mode;
}

// Registered before the start, removed again when the start fails.
BrowserCode start_registered(base::ProcessorManager& table, long long cookie,
                             const boost::shared_ptr<base::BaseProcessor>& processor) {
    BrowserCode code = table.insert_processor(cookie, processor, nullptr);
    if (!BASE_CHECK(code == 0)) return code;
    code = processor->start();
    if (!BASE_CHECK(code == 0)) (void)table.remove_processor(cookie);
    return code;
}

}  // namespace

BrowserCode ProductSwitchManager::initialize() {
    {
        boost::mutex::scoped_lock lock(_life_mutex);
        _stopped = false;
    }
    auto self = shared_from_this();
    base::NotifyCenter::register_event(base::NOTIFY_SETTING_CHANGE, self);
    base::NotifyCenter::register_event(base::NOTIFY_INIT_INTERNAL, self);
    base::NotifyCenter::register_event(base::NOTIFY_CLEAR_INTERNAL, self);
    utility::peers::set_productswitch_manager(self);
    return 0;
}

void ProductSwitchManager::uninitialize() {
    {
        boost::mutex::scoped_lock lock(_life_mutex);
        _stopped = true;
    }
    auto self = shared_from_this();
    if (utility::peers::get_productswitch_manager().get() == this) utility::peers::set_productswitch_manager(nullptr);
    base::NotifyCenter::unregister(base::NOTIFY_SETTING_CHANGE, self);
    base::NotifyCenter::unregister(base::NOTIFY_INIT_INTERNAL, self);
    base::NotifyCenter::unregister(base::NOTIFY_CLEAR_INTERNAL, self);
    base::ProcessorManager::clear();
}

void ProductSwitchManager::store_mode(std::int32_t mode) {
    boost::mutex::scoped_lock lock(_mutex);
    _p2p_mode = mode;
}

std::int32_t ProductSwitchManager::p2p_mode_member() {
    boost::mutex::scoped_lock lock(_mutex);
    return _p2p_mode;
}

// The login calls this directly and again through the notification centre: the second call
// of one login sends nothing, so a read cannot overtake the login's own writes and bring the
// old mode back.
BrowserCode ProductSwitchManager::init_internal_state() {
    {
        boost::mutex::scoped_lock lock(_mutex);
        if (_opened) return 0;
        _opened = true;
    }
    const std::int32_t mode = stored_mode();
    store_mode(mode);
    bool report = true;
    (void)base::util::get_personal_setting_value_by_key(kSection, "report_p2p_mode", report);
    if (report) {
        (void)base::util::set_personal_setting_value_by_key(kSection, "report_p2p_mode", false);
        if (mode != 0) {
            (void)utility::set_p2p_mode(std::to_string(mode));
            return 0;
        }
    }
    (void)get_common_switch(kSwitchP2pEnable);
    return 0;
}

BrowserCode ProductSwitchManager::clear_internal_state() {
    {
        boost::mutex::scoped_lock lock(_mutex);
        _opened = false;
    }
    store_mode(0);
    base::ProcessorManager::clear();
    return 0;
}

BrowserCode ProductSwitchManager::start_request(long long cookie,
                                                const boost::shared_ptr<base::BaseProcessor>& processor) {
    boost::mutex::scoped_lock lock(_life_mutex);
    if (_stopped) return 5;
    return start_registered(*this, cookie, processor);
}

BrowserCode ProductSwitchManager::get_common_switch(std::int32_t type) {
    const long long cookie = alloc_cookie();
    auto processor = boost::make_shared<GetCommonSwitchProcessor>(
        cookie, boost::bind(&ProductSwitchManager::on_get_common_switch_return, shared_from_this(), _1, _2, _3));
    (void)processor->init(type);
    return start_request(cookie, processor);
}

BrowserCode ProductSwitchManager::set_common_switch(std::int32_t type, bool on) {
    const long long cookie = alloc_cookie();
    auto processor = boost::make_shared<SetCommonSwitchProcessor>(
        cookie, boost::bind(&ProductSwitchManager::on_set_common_switch_return, shared_from_this(), _1, _2, _3));
    (void)processor->init(type, on);
    return start_request(cookie, processor);
}

BrowserCode ProductSwitchManager::get_p2p_mode(std::int32_t* mode) {
    if (!BASE_CHECK(mode != nullptr)) return 7;
    *mode = stored_mode();
    return 0;
}

BrowserCode ProductSwitchManager::setting_change(std::string section, std::string key, std::string) {
    if (section != kSection || key != "p2p_mode") return 0;
    std::int32_t mode = 0;
    const int code = base::util::get_personal_setting_value_by_key(kSection, "p2p_mode", mode);
    if (!BASE_CHECK(code == 0)) return code;
    store_mode(mode);
    (void)utility::update_p2p_sdk_mode();
    return 0;
}

BrowserCode ProductSwitchManager::on_get_common_switch_return(long long cookie, int error,
                                                              const boost::property_tree::ptree& result) {
    std::int32_t type = 0;
    std::int32_t low = 0, high = 0;
    // A bit that is present but not an integer stores nothing; the host still hears of it.
    if (error == 0 && user::read_int32(result, "type", type) && type == kSwitchP2pEnable &&
        user::read_int32(result, "64", low) && user::read_int32(result, "128", high)) {
        const std::int32_t mode = low == 0 ? 0 : (high == 0 ? 2 : 1);
        if (mode != stored_mode()) (void)base::util::set_personal_setting_value_by_key(kSection, "p2p_mode", mode);
    }
    (void)base::raise_common_event(kSwitchReadEvent, user::json_text(result));
    (void)remove_processor(cookie);
    return 0;
}

BrowserCode ProductSwitchManager::on_set_common_switch_return(long long cookie, int error,
                                                              const boost::property_tree::ptree& result) {
    boost::property_tree::ptree copy = result;
    copy.put("error", error);
    if (error == 0) {
        std::int32_t type = 0;
        bool open = false;
        if (!user::read_int32(result, "type", type) || !user::read_bool(result, "open", open)) {
            internal_log(LOG_ERROR, BASE_LOG_TAGS, "ProductSwitchManager::on_set_common_switch_return error[%s]",
                         "no type or open");
        } else if (type == kSwitchP2pEnable && !open) {
            (void)base::util::set_personal_setting_value_by_key(kSection, "p2p_mode", 0);
        } else if (type == kSwitchP2pFull) {
            (void)base::util::set_personal_setting_value_by_key(kSection, "p2p_mode", open ? 1 : 2);
        }
    }
    (void)base::raise_common_event(kSwitchSetEvent, user::json_text(copy));
    (void)remove_processor(cookie);
    return 0;
}

}  // namespace productswitch
