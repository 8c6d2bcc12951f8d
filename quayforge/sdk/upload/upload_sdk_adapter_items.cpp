// Upload task and history items as property trees: every value a text, numbers in decimal,
// flags 0 or 1, members in a fixed order.
#include <boost/property_tree/ptree.hpp>

#include "base/internal_log.h"
#include "quayforge/sdk/upload/upload_sdk_adapter.h"

namespace sdk {
namespace {

using boost::property_tree::ptree;

void add(ptree& tree, const char* key, const std::string& value) { tree.push_back(ptree::value_type(key, ptree(value))); }

template <typename Number>
void add_number(ptree& tree, const char* key, Number value) {
    add(tree, key, std::to_string(value));
}

void add_flag(ptree& tree, const char* key, bool value) { add(tree, key, value ? "1" : "0"); }

ptree history_tree(const TCUSDKHistoryItem& item) {
    ptree tree;
    add(tree, "trans_id", item.trans_id);
    add(tree, "root_trans_id", item.root_trans_id);
    add(tree, "local_path", item.local_path);
    add_flag(tree, "is_dir", item.is_dir);
    add_number(tree, "file_size", item.file_size);
    add_number(tree, "error_code", item.error_code);
    add_number(tree, "op_endtime", item.op_endtime);
    add(tree, "name", item.name);
    add_number(tree, "cmd_type", item.cmd_type);
    add(tree, "batch_id", item.batch_id);
    add_number(tree, "op_starttime", item.op_starttime);
    add(tree, "local_root_path", item.local_root_path);
    add(tree, "is_download", "0");
    add(tree, "online_cache_path", item.online_cache_path);
    add_number(tree, "pending_child_count", item.pending_child_count);
    add_number(tree, "trans_size", item.trans_size);
    add_number(tree, "trans_status", static_cast<std::int32_t>(item.trans_status));
    // A folder that is itself the root of its upload is shown by its own path.
    const bool root_folder = item.root_trans_id.empty() && item.is_dir;
    add(tree, "server_path", root_folder ? item.server_path + item.name : item.server_path);
    return tree;
}

}  // namespace

int UploadSdkAdapter::convert_item_to_ptree(const TCUSDKTaskItem& item, ptree& tree) {
    try {
        add_number(tree, "id", item.id);
        add_flag(tree, "is_dir", item.is_dir);
        add_number(tree, "size", item.size);
        add_number(tree, "finish_size", item.finish_size);
        add(tree, "local_path", item.local_path);
        add(tree, "server_path", item.server_path);
        add(tree, "online_cache_path", item.online_cache_path);
        add(tree, "extra_info", item.extra_info);
        add_number(tree, "error", item.error);
        add_number(tree, "cmd_type", item.cmd_type);
        add_number(tree, "sequence", item.sequence);
        add(tree, "batch_id", item.batch_id);
        add(tree, "root_path", item.root_path);
        add(tree, "name", item.name);
        add_number(tree, "status", static_cast<std::int32_t>(item.status));
        add_flag(tree, "is_calc_progress", item.is_calc_progress);
        add_number(tree, "rate", item.rate);
        add_number(tree, "owner_uk", item.owner_uk);
        add_number(tree, "revision", item.revision);
        // Every item is shown in the space open now, whichever space its task was made in.
        add(tree, "cid", open_space());
        add_number(tree, "add_time", item.add_time);
        add(tree, "cowork_id", item.cowork_id);
        if (item.is_dir) add_number(tree, "child_count", item.child_count);
    } catch (const std::exception& e) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "UploadSdkAdapter::convert_item_to_ptree exception[%s]", e.what());
        return 1;
    }
    return 0;
}

void convert_history_items_to_ptree(const std::vector<TCUSDKHistoryItem>& items, ptree& tree) {
    for (const TCUSDKHistoryItem& item : items) {
        ptree element = history_tree(item);
        add(element, "cowork_id", item.cowork_id);
        tree.push_back(ptree::value_type("", element));
    }
}

void convert_history_items_to_vector(const std::vector<TCUSDKHistoryItem>& items, std::vector<ptree>& trees) {
    for (const TCUSDKHistoryItem& item : items) trees.push_back(history_tree(item));
}

}  // namespace sdk
