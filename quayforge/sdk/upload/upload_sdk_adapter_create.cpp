// Upload task creation: each request's JSON turned into one creation call of the library.
#include <boost/property_tree/ptree.hpp>

#include "base/internal_log.h"
#include "base/util/ptree_json.h"
#include "quayforge/sdk/upload/tcu_sdk_wrapper.h"
#include "quayforge/sdk/upload/upload_sdk_adapter.h"

namespace sdk {
namespace {

using boost::property_tree::ptree;

bool read_tree(const std::string& text, ptree& tree) { return base::util::read_json_bounded(text, tree); }

// The "local_path" of every top-level item; false when the text or an item is unreadable.
bool read_paths(const std::string& items, std::vector<std::string>& paths) {
    ptree tree;
    if (!read_tree(items, tree)) return false;
    for (const auto& item : tree) {
        auto found = item.second.find("local_path");
        if (found == item.second.not_found()) return false;
        paths.push_back(found->second.data());
    }
    return true;
}

std::string compact(const ptree& tree) {
    std::string text = base::util::convert_ptree_to_string(tree);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

void item_texts(const ptree& tree, std::vector<std::string>& texts) {
    for (const auto& item : tree) texts.push_back(compact(item.second));
}

bool read_item_texts(const std::string& items, std::vector<std::string>& texts) {
    ptree tree;
    if (!read_tree(items, tree)) return false;
    item_texts(tree, texts);
    return true;
}

// Throws for a missing required member or a value that does not convert.
TCUSDKSyncItem sync_item(const ptree& tree) {
    TCUSDKSyncItem item;
    item.local_path = tree.get_child("local_path").data();
    item.server_path = tree.get_child("server_path").data();
    item.owner_uk = tree.get_child("owner_uk").get_value<std::int64_t>();
    item.revision = tree.get_child("revision").get_value<std::int64_t>();
    if (tree.count("increment")) item.increment = tree.get_child("increment").get_value<bool>();
    if (tree.count("ignore_empty_file")) item.ignore_empty_file = tree.get_child("ignore_empty_file").get_value<bool>();
    if (tree.count("need_copy")) item.need_copy = tree.get_child("need_copy").get_value<bool>();
    if (!item.increment) return item;
    if (tree.count("rel_serverpath")) item.rel_serverpath = tree.get_child("rel_serverpath").data();
    if (tree.count("dst_size")) item.dst_size = tree.get_child("dst_size").get_value<std::int64_t>();
    if (tree.count("dst_md5")) item.dst_md5 = tree.get_child("dst_md5").data();
    if (tree.count("dst_blocklist")) {
        for (const auto& block : tree.get_child("dst_blocklist")) {
            item.dst_blocklist.push_back(block.second.get_child("md5").data());
        }
    }
    return item;
}

}  // namespace

BrowserCode UploadSdkAdapter::check_login() const { return BASE_CHECK(logged_in()) ? 0 : 5; }

BrowserCode UploadSdkAdapter::check_space(const char* cid) const {
    if (!BASE_CHECK(cid != nullptr && *cid != '\0')) return 7;
    if (!BASE_CHECK(logged_in())) return 5;
    if (!BASE_CHECK(open_space() == cid)) return 11;
    return 0;
}

BrowserCode UploadSdkAdapter::upload_files_type(std::string cid, std::string items, std::string folder,
                                                std::int32_t kind, bool priority) {
    if (const BrowserCode refused = check_space(cid.c_str())) return refused;
    std::vector<std::string> paths;
    if (!read_paths(items, paths)) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "adapter::upload_files items invalid (%s)", items.c_str());
        return 1;
    }
    std::vector<std::uint32_t> ids;
    if (priority) return dl_tcu_sdk_create_task_priority(paths, folder, ids);
    return dl_tcu_sdk_create_task_types(paths, folder, ids, kind);
}

BrowserCode UploadSdkAdapter::upload_files(std::string cid, std::string items, std::string folder, bool priority) {
    if (const BrowserCode refused = check_space(cid.c_str())) return refused;
    std::vector<std::string> paths;
    if (!read_paths(items, paths)) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "adapter::upload_files items invalid (%s)", items.c_str());
        return 1;
    }
    std::vector<std::uint32_t> ids;
    if (priority) return dl_tcu_sdk_create_task_priority(paths, folder, ids);
    return dl_tcu_sdk_create_task(paths, folder, ids);
}

BrowserCode UploadSdkAdapter::upload_general_files(const std::string& cid, const std::string& items) {
    if (const BrowserCode refused = check_space(cid.c_str())) return refused;
    std::vector<std::uint32_t> ids;
    return dl_tcu_sdk_create_general_task(items, ids);
}

BrowserCode UploadSdkAdapter::upload_backup_files(const ptree& items, std::int32_t kind) {
    if (const BrowserCode refused = check_login()) return refused;
    std::vector<std::string> texts;
    try {
        item_texts(items, texts);
    } catch (const std::exception& e) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "adapter::upload_backup_files exception[%s]", e.what());
        return 1;
    }
    std::vector<std::uint32_t> ids;
    return dl_tcu_sdk_create_auto_back_task(texts, ids, kind);
}

BrowserCode UploadSdkAdapter::upload_chat_ai_file_type(const std::string& items, const std::string& target) {
    std::vector<std::string> texts;
    if (!read_item_texts(items, texts)) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "adapter::upload_chat_ai_file_type items invalid (%s)", items.c_str());
        return 1;
    }
    std::vector<std::uint32_t> ids;
    return dl_tcu_sdk_create_chat_ai_task(texts, target, ids);
}

BrowserCode UploadSdkAdapter::upload_ai_knowledge_file_type(const std::string& items, const std::string& target) {
    std::vector<std::string> texts;
    if (!read_item_texts(items, texts)) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "adapter::upload_ai_knowledge_file_type items invalid (%s)",
                     items.c_str());
        return 1;
    }
    std::vector<std::uint32_t> ids;
    return dl_tcu_sdk_create_ai_knowledge_task(texts, target, ids);
}

BrowserCode UploadSdkAdapter::upload_online_edit_files(const std::string& cid, const std::string& items,
                                                       const std::string& target, bool flag) {
    if (const BrowserCode refused = check_space(cid.c_str())) return refused;
    std::vector<std::string> texts;
    if (!read_item_texts(items, texts)) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "adapter::upload_online_edit_files items invalid (%s)", items.c_str());
        return 1;
    }
    std::vector<std::uint32_t> ids;
    return dl_tcu_sdk_create_online_edit_task(texts, target, ids, flag);
}

BrowserCode UploadSdkAdapter::upload_sync_items(const ptree& items, const std::string&) {
    if (const BrowserCode refused = check_login()) return refused;
    std::vector<TCUSDKSyncItem> sync_items;
    try {
        for (const auto& item : items) sync_items.push_back(sync_item(item.second));
    } catch (const std::exception&) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "adapter::upload_sync_items items invalid (%s)",
                     compact(items).c_str());
        return 1;
    }
    std::vector<std::uint32_t> ids;
    return dl_tcu_sdk_create_sync_task(sync_items, ids);
}

BrowserCode UploadSdkAdapter::upload_sync_check_file(const std::string& local_path, const std::string& folder) {
    if (const BrowserCode refused = check_login()) return refused;
    return dl_tcu_sdk_create_sync_check_task(local_path, folder);
}

BrowserCode UploadSdkAdapter::upload_diff_full_data_check_file(const std::string& local_path,
                                                               const std::string& folder) {
    if (const BrowserCode refused = check_login()) return refused;
    return dl_tcu_sdk_create_diff_full_data_check_task(local_path, folder);
}

}  // namespace sdk
