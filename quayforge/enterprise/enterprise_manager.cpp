#include "quayforge/enterprise/enterprise_manager.h"

#include <boost/bind/bind.hpp>
#include <boost/make_shared.hpp>
#include <boost/property_tree/ptree.hpp>

#include "base/common_event.h"
#include "base/internal_log.h"
#include "base/util/setting_accessors.h"
#include "quayforge/enterprise/processor/enterprise_file_permit_processor.h"
#include "quayforge/user/account_json.h"
#include "quayforge/weburl/web_url_manager.h"

base::SafeRefcountObject<enterprise::EnterpriseManager> g_object_enterprise_manager;

namespace enterprise {
namespace {

constexpr int kSpaceNoticeEvent = 94;
const char* const kSection = "EnterpriseSetting";

}  // namespace

BrowserCode EnterpriseManager::initialize() {
    base::NotifyCenter::register_event(base::NOTIFY_ACTION_ARRIVED, shared_from_this());
    boost::mutex::scoped_lock lock(_mutex);
    _pending = -1;
    return 0;
}

void EnterpriseManager::uninitialize() {
    base::NotifyCenter::unregister(base::NOTIFY_ACTION_ARRIVED, shared_from_this());
    base::ProcessorManager::clear();
    boost::mutex::scoped_lock lock(_mutex);
    _pending = -1;
}

BrowserCode EnterpriseManager::check_message(const std::string& text) {
    boost::property_tree::ptree tree;
    std::string why;
    if (!user::read_json(text, tree, why)) {
        internal_log(LOG_DETAIL, BASE_LOG_TAGS, "EnterpriseManager::check_message [msg=%zu bytes]", text.size());
        return 1;
    }
    const bool notice = tree.get<std::string>("action", "") == "enterprise_space" &&
                        tree.get<std::string>("flag", "") == "notice";
    return notice ? 0 : 1;
}

BrowserCode EnterpriseManager::action_arrived(const std::string& text) {
    if (check_message(text) != 0) return 1;
    boost::property_tree::ptree tree;
    std::string why;
    if (!user::read_json(text, tree, why)) return 1;
    boost::property_tree::ptree event;
    event.put("msg_type", static_cast<int>(kEnterpriseSpaceNotice));
    if (auto data = tree.get_child_optional("data")) event.add_child("msg_data", *data);
    (void)base::raise_common_event(kSpaceNoticeEvent, user::json_text(event));
    return 0;
}

BrowserCode EnterpriseManager::switch_enterprise_space(const char* cid) {
    if (cid == nullptr) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "EnterpriseManager::switch_enterprise_space cid is null");
        return 7;
    }
    internal_log(LOG_NOTICE, BASE_LOG_TAGS, "EnterpriseManager::switch_enterprise_space cid=%s", cid);
    const std::string space = cid;
    if (space.empty() || space == "0") return 0;
    get_file_permit_conflict_info();
    return 0;
}

// Registered, then started on this thread: a start that fails frees the marker at once, so a
// later switch asks again.
void EnterpriseManager::get_file_permit_conflict_info() {
    long long cookie = 0;
    {
        boost::mutex::scoped_lock lock(_mutex);
        if (_pending != -1) return;
        cookie = alloc_cookie();
        _pending = cookie;
    }
    using boost::placeholders::_1;
    using boost::placeholders::_2;
    using boost::placeholders::_3;
    auto processor = boost::make_shared<EnterpriseFilePermitProcessor>(
        cookie, boost::bind(&EnterpriseManager::on_get_file_permit_conflict_info_return, shared_from_this(), _1, _2,
                            _3));
    BrowserCode code = insert_processor(cookie, processor, nullptr);
    if (BASE_CHECK(code == 0)) {
        code = processor->start();
        if (BASE_CHECK(code == 0)) return;
        (void)remove_processor(cookie);
    }
    boost::mutex::scoped_lock lock(_mutex);
    if (_pending == cookie) _pending = -1;
}

namespace {

// Stores the service's conflict number and marks both caches for a reset when it changed.
void apply_file_permit_conflict_info(int error, const boost::property_tree::ptree& result) {
    if (error != 0) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "EnterpriseManager::on_get_file_permit_conflict_info_return error=%d",
                     error);
        return;
    }
    const auto data = result.get_child_optional("data");
    if (!data) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "EnterpriseManager::on_get_file_permit_conflict_info_return exception:%s",
                     "no data");
        return;
    }
    std::int32_t received = 1;
    if (!user::read_int32(*data, "conflictnum", received)) received = 1;
    internal_log(LOG_NOTICE, BASE_LOG_TAGS, "EnterpriseManager::on_get_file_permit_conflict_info_return conflict_num=%d",
                 received);
    auto table = weburl::get_weburlmanager();
    if (!BASE_CHECK(table)) return;
    const std::string space = table->get_cid();
    std::int32_t stored = 1;
    (void)base::util::get_personal_setting_value_by_key(kSection, "file_permit_" + space, stored);
    if (stored == received) return;
    (void)base::util::set_personal_setting_value_by_key(kSection, "file_permit_" + space, received);
    (void)base::util::set_personal_setting_value_by_key(kSection, "reset_all_file_cache_" + space, true);
    (void)base::util::set_personal_setting_value_by_key(kSection, "reset_group_file_cache_" + space, true);
    internal_log(LOG_NOTICE, BASE_LOG_TAGS,
                 "EnterpriseManager::on_get_file_permit_conflict_info_return cache reset triggered, conflict_num "
                 "changed from %d to %d",
                 stored, received);
}

}  // namespace

BrowserCode EnterpriseManager::on_get_file_permit_conflict_info_return(long long cookie, int error,
                                                                       const boost::property_tree::ptree& result) {
    {
        boost::mutex::scoped_lock lock(_mutex);
        if (!BASE_CHECK(cookie == _pending)) return 1;
        _pending = -1;
    }
    apply_file_permit_conflict_info(error, result);
    // Removed last: an empty manager means the answer is stored.
    (void)remove_processor(cookie);
    return 0;
}

}  // namespace enterprise
