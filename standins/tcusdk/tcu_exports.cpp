// The library's exported functions: arguments checked, then the one library object.
#include <nlohmann/json.hpp>

#include "standins/tcusdk/tcu_library.h"

#define TCU_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using tcusdk::Library;
using Ids = std::vector<std::uint32_t>;

constexpr std::size_t kMaxItemText = 1 << 20;
constexpr std::size_t kMaxItems = 100000;

// One item text of a caller: an object with a "local_path" text; false otherwise.
bool read_item(const std::string& text, Library::NewItem& item, const std::string& folder) {
    if (text.size() > kMaxItemText) return false;
    auto j = nlohmann::json::parse(text, nullptr, false);
    if (!j.is_object() || !j.contains("local_path") || !j["local_path"].is_string()) return false;
    item.local_path = j["local_path"].get<std::string>();
    item.folder = folder;
    if (j.contains("server_path") && j["server_path"].is_string()) item.folder = j["server_path"].get<std::string>();
    if (j.contains("online_cache_path") && j["online_cache_path"].is_string()) {
        item.online_cache_path = j["online_cache_path"].get<std::string>();
    }
    return !item.local_path.empty() && !item.folder.empty();
}

TCUErrno create_from_texts(const std::vector<std::string>& texts, const std::string& folder, std::int32_t kind,
                           Ids& ids, std::int32_t rtype = 1) {
    if (texts.size() > kMaxItems) return TCU_INVALID_PARAM;
    std::vector<Library::NewItem> items;
    for (const std::string& text : texts) {
        Library::NewItem item;
        if (!read_item(text, item, folder)) return TCU_INVALID_PARAM;
        item.rtype = rtype;
        items.push_back(item);
    }
    return Library::instance().create(items, kind, false, ids);
}

TCUErrno create_from_paths(const std::vector<std::string>& paths, const std::string& folder, std::int32_t kind,
                           bool priority, Ids& ids) {
    if (paths.size() > kMaxItems || folder.empty()) return TCU_INVALID_PARAM;
    std::vector<Library::NewItem> items;
    for (const std::string& path : paths) {
        if (path.empty()) return TCU_INVALID_PARAM;
        Library::NewItem item;
        item.local_path = path;
        item.folder = folder;
        items.push_back(item);
    }
    return Library::instance().create(items, kind, priority, ids);
}

TCUErrno create_check(const std::string& local, const std::string& folder, std::int32_t kind) {
    if (local.empty() || folder.empty()) return TCU_INVALID_PARAM;
    Library::NewItem item;
    item.local_path = local;
    item.folder = folder;
    item.rtype = 3;  // the check file replaces the one before
    Ids ids;
    return Library::instance().create({item}, kind, false, ids);
}

}  // namespace

TCU_EXPORT TCUErrno tcu_sdk_init(const TCUSDKInitParam& param) { return Library::instance().init(param); }

TCU_EXPORT TCUErrno tcu_sdk_set_cowork_upload_config(const std::string& config) {
    return Library::instance().set_cowork_upload_config(config);
}

TCU_EXPORT TCUErrno tcu_sdk_uninit() { return Library::instance().uninit(); }

TCU_EXPORT TCUErrno tcu_sdk_create_general_task(const std::string& items, Ids& ids) {
    if (items.size() > kMaxItemText) return TCU_INVALID_PARAM;
    auto j = nlohmann::json::parse(items, nullptr, false);
    if (!j.is_array()) return TCU_INVALID_PARAM;
    std::vector<std::string> texts;
    for (const auto& item : j) texts.push_back(item.dump());
    return create_from_texts(texts, "", 1, ids);
}

TCU_EXPORT TCUErrno tcu_sdk_create_auto_back_task(const std::vector<std::string>& items, Ids& ids, std::int32_t kind) {
    return create_from_texts(items, "", kind, ids);
}

TCU_EXPORT TCUErrno tcu_sdk_create_task_priority(const std::vector<std::string>& paths, const std::string& folder,
                                                 Ids& ids) {
    return create_from_paths(paths, folder, 1, true, ids);
}

TCU_EXPORT TCUErrno tcu_sdk_create_task_types(const std::vector<std::string>& paths, const std::string& folder,
                                              Ids& ids, std::int32_t kind) {
    return create_from_paths(paths, folder, kind, false, ids);
}

TCU_EXPORT TCUErrno tcu_sdk_create_chat_ai_task(const std::vector<std::string>& items, const std::string& target,
                                                Ids& ids) {
    return create_from_texts(items, target, tcusdk::kChatAiKind, ids);
}

TCU_EXPORT TCUErrno tcu_sdk_create_ai_knowledge_task(const std::vector<std::string>& items,
                                                     const std::string& target, Ids& ids) {
    return create_from_texts(items, target, tcusdk::kKnowledgeKind, ids);
}

TCU_EXPORT TCUErrno tcu_sdk_create_online_edit_task(const std::vector<std::string>& items, const std::string& target,
                                                    Ids& ids, bool flag) {
    // With the flag the edited document replaces the cloud one; without, it is kept beside it.
    return create_from_texts(items, target, tcusdk::kOnlineEditKind, ids, flag ? 3 : 1);
}

TCU_EXPORT TCUErrno tcu_sdk_create_task(const std::vector<std::string>& paths, const std::string& folder, Ids& ids) {
    return create_from_paths(paths, folder, 1, false, ids);
}

TCU_EXPORT TCUErrno tcu_sdk_create_sync_task(const std::vector<TCUSDKSyncItem>& items, Ids& ids) {
    if (items.size() > kMaxItems) return TCU_INVALID_PARAM;
    std::vector<Library::NewItem> news;
    for (const TCUSDKSyncItem& sync : items) {
        if (sync.local_path.empty() || sync.server_path.empty()) return TCU_INVALID_PARAM;
        Library::NewItem item;
        item.local_path = sync.local_path;
        item.server_path = sync.server_path;
        item.folder = sync.server_path.substr(0, sync.server_path.rfind('/') + 1);
        item.base_revision = sync.revision;
        item.rtype = 3;
        item.owner_uk = sync.owner_uk;
        item.ignore_empty = sync.ignore_empty_file;
        item.copy_first = sync.need_copy;
        news.push_back(item);
    }
    return Library::instance().create(news, tcusdk::kSyncKind, false, ids);
}

TCU_EXPORT TCUErrno tcu_sdk_create_sync_check_task(const std::string& local, const std::string& folder) {
    return create_check(local, folder, tcusdk::kCheckKind);
}

TCU_EXPORT TCUErrno tcu_sdk_create_diff_full_data_check_task(const std::string& local, const std::string& folder) {
    return create_check(local, folder, tcusdk::kCheckKind);
}

TCU_EXPORT TCUErrno tcu_sdk_query_task_items_type(std::uint32_t parent, std::vector<TCUSDKTaskItem>& items,
                                                  std::int32_t kind) {
    return Library::instance().query(parent, kind, items);
}

TCU_EXPORT TCUErrno tcu_sdk_get_task_count(std::uint32_t parent, std::int32_t& waiting, std::int32_t& running,
                                           std::int32_t& paused, std::int32_t& failed) {
    return Library::instance().count(parent, waiting, running, paused, failed);
}

TCU_EXPORT TCUErrno tcu_sdk_query_task_items(std::uint32_t parent, std::vector<TCUSDKTaskItem>& items) {
    return Library::instance().query(parent, 0, items);
}

TCU_EXPORT TCUErrno tcu_sdk_start_task(const Ids& ids) { return Library::instance().start_tasks(ids, 0); }

TCU_EXPORT TCUErrno tcu_sdk_start_type_task(std::int32_t kind, const std::vector<std::string>& texts) {
    Ids ids;
    for (const std::string& text : texts) {
        if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos) {
            return TCU_INVALID_PARAM;
        }
        ids.push_back(static_cast<std::uint32_t>(std::stoul(text)));
    }
    return Library::instance().start_tasks(ids, kind);
}

TCU_EXPORT TCUErrno tcu_sdk_pause_task(const Ids& ids) { return Library::instance().pause_tasks(ids); }

TCU_EXPORT TCUErrno tcu_sdk_delete_history_task_items(const std::vector<std::string>& ids) {
    return Library::instance().delete_history(ids);
}

TCU_EXPORT TCUErrno tcu_sdk_delete_task(const Ids& ids) { return Library::instance().delete_tasks(ids); }

TCU_EXPORT TCUErrno tcu_sdk_top_task(std::uint32_t id) { return Library::instance().top(id); }

TCU_EXPORT TCUErrno tcu_sdk_query_history_task_items(const std::string& root, std::int64_t end_time,
                                                     std::int32_t count, std::int64_t& request_id,
                                                     TCUHistoryFn callback) {
    return Library::instance().history(root, 0, end_time, count, request_id, callback);
}

TCU_EXPORT TCUErrno tcu_sdk_query_history_task_type_items(const std::string& root, std::int32_t kind,
                                                          std::int64_t end_time, std::int32_t count,
                                                          std::int64_t& request_id, TCUHistoryFn callback) {
    if (kind <= 0) return TCU_INVALID_PARAM;
    return Library::instance().history(root, kind, end_time, count, request_id, callback);
}

TCU_EXPORT TCUErrno tcu_sdk_delete_history_cmd_type_task_items(std::int32_t kind) {
    return Library::instance().delete_history_kind(kind);
}

TCU_EXPORT TCUErrno tcu_sdk_search_history_items(const std::string& key, const std::string&, std::int32_t start,
                                                 std::int32_t count, TCUHistoryFn callback, std::int64_t& request_id) {
    return Library::instance().search(key, start, count, callback, request_id);
}

TCU_EXPORT TCUErrno tcu_sdk_set_quota(std::int64_t total, std::int64_t used) {
    return Library::instance().set_quota(total, used);
}

TCU_EXPORT TCUErrno tcu_sdk_set_max_task_count(std::int32_t count) {
    return Library::instance().set_max_task_count(count);
}

TCU_EXPORT TCUErrno tcu_sdk_set_expect_task_count(std::int32_t count) {
    return Library::instance().set_expect_task_count(count);
}

TCU_EXPORT TCUErrno tcu_sdk_set_speed_limit(std::int64_t limit) { return Library::instance().set_speed_limit(limit); }

TCU_EXPORT TCUErrno tcu_sdk_set_net_proxy(std::int32_t type, const std::string& host, std::int32_t port,
                                          const std::string& user, const std::string& password) {
    return Library::instance().set_proxy({type, host, port, user, password});
}

TCU_EXPORT TCUErrno tcu_sdk_is_sync_task_full(bool& full) { return Library::instance().is_sync_full(full); }

TCU_EXPORT TCUErrno tcu_sdk_add_old_client_task(const std::vector<TCUSDKTaskItem>& items) {
    return Library::instance().add_old(items);
}

TCU_EXPORT TCUErrno tcu_sdk_set_new_token(const TCUSDKTokenInfo& token) { return Library::instance().set_token(token); }
