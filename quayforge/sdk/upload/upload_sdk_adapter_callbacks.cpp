// The upload library's callbacks: task and history reports on their way to the transfer
// manager, settings, log and statistics lines, and request-URI encryption. They run on the
// library's threads, to their end, and take no lock beyond the holders'.
#include <cstring>

#include <boost/property_tree/ptree.hpp>

#include "base/exit_manager.h"
#include "base/internal_log.h"
#include "base/sdk/sdk_kallun.h"
#include "base/setting/app_setting_manager.h"
#include "base/setting/debug_setting_manager.h"
#include "base/util/ptree_json.h"
#include "base/util/rollout_helpers.h"
#include "quayforge/sdk/upload/upload_sdk_adapter.h"

namespace sdk {
namespace {

using boost::property_tree::ptree;
using utility::peers::UploadTaskPeer;

boost::shared_ptr<UploadSdkAdapter> adapter() { return g_object_upload_sdk_adapter.get(); }

// The transfer manager, or null with the assertion line.
boost::shared_ptr<UploadTaskPeer> transfer_manager() {
    boost::shared_ptr<UploadTaskPeer> manager = utility::peers::get_upload_task_manager();
    BASE_CHECK(manager);
    return manager;
}

ptree items_array(UploadSdkAdapter& self, const std::vector<TCUSDKTaskItem>& items) {
    ptree array;
    for (const TCUSDKTaskItem& item : items) {
        ptree tree;
        if (self.convert_item_to_ptree(item, tree) != 0) continue;
        array.push_back(ptree::value_type("", tree));
    }
    return array;
}

}  // namespace

BrowserCode UploadSdkAdapter::need_server_auth_callback() { return 0; }

BrowserCode UploadSdkAdapter::task_cmd_change_callback(int bits) {
    if (auto manager = transfer_manager()) return manager->on_file_upload_cmd_changed(bits);
    return 0;
}

BrowserCode UploadSdkAdapter::task_cmd_error_callback(const TCUSDKTaskItem& item) {
    if (auto manager = transfer_manager()) {
        return manager->on_upload_task_cmd_error(std::string(item.local_path), item.is_dir, item.error);
    }
    return 0;
}

BrowserCode UploadSdkAdapter::task_start_callback(const std::vector<TCUSDKTaskItem>& items) {
    auto manager = transfer_manager();
    if (!manager) return 0;
    ptree root;
    root.add_child("start", items_array(*this, items));
    return manager->on_file_upload_task_processor_start(root);
}

BrowserCode UploadSdkAdapter::task_progress_callback(const std::vector<TCUSDKTaskItem>& items) {
    auto manager = transfer_manager();
    if (!manager) return 0;
    ptree root;
    root.add_child("progress", items_array(*this, items));
    return manager->on_file_upload_task_processor_progress(root);
}

BrowserCode UploadSdkAdapter::task_cmd_generated_callback(const std::vector<TCUSDKTaskItem>& items) {
    auto manager = transfer_manager();
    if (!manager) return 0;
    return manager->on_file_upload_task_cmd_generated(items_array(*this, items));
}

BrowserCode UploadSdkAdapter::task_end_callback(const std::vector<TCUSDKTaskItem>& items) {
    auto manager = transfer_manager();
    if (!manager) return 0;
    ptree array;
    for (const TCUSDKTaskItem& item : items) {
        ptree task;
        if (convert_item_to_ptree(item, task) != 0) continue;
        ptree element;
        element.add_child("task", task);
        ptree meta;
        if (!item.meta.empty() && base::util::read_json_bounded(item.meta, meta)) {
            element.add_child("meta", meta);
        } else {
            internal_log(LOG_ERROR, BASE_LOG_TAGS, "UploadSdkAdapter::task_end_callback invalid (%s)", item.meta.c_str());
        }
        array.push_back(ptree::value_type("", element));
    }
    ptree root;
    root.add_child("end", array);
    return manager->on_file_upload_task_processor_end(root);
}

BrowserCode UploadSdkAdapter::get_history_items_callback(int error, long long request_id,
                                                         const std::vector<TCUSDKHistoryItem>& items, int total) {
    auto manager = transfer_manager();
    if (!manager) return 0;
    ptree array;
    convert_history_items_to_ptree(items, array);
    return manager->on_select_upload_history_items_return(request_id, error, array, total);
}

BrowserCode UploadSdkAdapter::search_history_items_callback(int error, long long request_id,
                                                            const std::vector<TCUSDKHistoryItem>& items) {
    auto manager = transfer_manager();
    if (!manager) return 0;
    std::vector<ptree> trees;
    convert_history_items_to_vector(items, trees);
    return manager->on_search_upload_history_items_return(request_id, error, trees);
}

BrowserCode UploadSdkAdapter::statistic_callback(TCUSDKLogClass level, const std::string& category,
                                                 const std::string& text, const std::string& extra) {
    return sdk::sdk_kallun_log(static_cast<LogClass>(level), category.c_str(), text.c_str(), extra.c_str());
}

void static_need_server_auth_callback() {
    if (auto self = adapter()) (void)self->need_server_auth_callback();
}

void static_task_cmd_change_callback(int bits) {
    if (auto self = adapter()) (void)self->task_cmd_change_callback(bits);
}

void static_task_cmd_error_callback(const TCUSDKTaskItem& item) {
    if (auto self = adapter()) (void)self->task_cmd_error_callback(item);
}

void static_task_start_callback(const std::vector<TCUSDKTaskItem>& items) {
    if (auto self = adapter()) (void)self->task_start_callback(items);
}

void static_task_progress_callback(const std::vector<TCUSDKTaskItem>& items) {
    if (auto self = adapter()) (void)self->task_progress_callback(items);
}

void static_task_end_callback(const std::vector<TCUSDKTaskItem>& items) {
    if (auto self = adapter()) (void)self->task_end_callback(items);
}

void static_task_cmd_generated_callback(const std::vector<TCUSDKTaskItem>& items) {
    if (auto self = adapter()) (void)self->task_cmd_generated_callback(items);
}

void static_get_history_items_callback(int error, long long request_id, const std::vector<TCUSDKHistoryItem>& items,
                                       int total) {
    if (auto self = adapter()) (void)self->get_history_items_callback(error, request_id, items, total);
}

void static_search_history_items_callback(int error, long long request_id,
                                          const std::vector<TCUSDKHistoryItem>& items, int) {
    if (auto self = adapter()) (void)self->search_history_items_callback(error, request_id, items);
}

void static_log_callback(TCUSDKLogClass level, const std::string& text) {
    internal_log(static_cast<LogClass>(level), "trace;upload", "upload::%s", text.c_str());
}

void static_statistic_callback(TCUSDKLogClass level, const std::string& category, const std::string& text,
                               const std::string& extra) {
    auto exit_manager = base::ExitManager::get_instance();
    if (!exit_manager || exit_manager->is_exit() || !adapter()) return;
    (void)sdk::sdk_kallun_log(static_cast<LogClass>(level), category.c_str(), text.c_str(), extra.c_str());
}

bool static_get_app_setting_value_by_key_callback(const std::string& section, const std::string& key,
                                                  std::string& value) {
    if (auto debug = utility::get_debug_setting_manager()) {
        if (debug->get_string(section, key, value) == 0) return false;
    }
    if (auto app = utility::get_app_setting_manager()) return app->get_string(section, key, value) != 0;
    return true;
}

bool static_set_app_setting_value_by_key_callback(const std::string& section, const std::string& key,
                                                  const std::string& value) {
    if (auto app = utility::get_app_setting_manager()) return app->set_string(section, key, value) != 0;
    return true;
}

int static_upload_sec_encrypt_uri(const char* uri, const char* cookie, char** buffer, int* length) {
    if (!BASE_CHECK(uri != nullptr && cookie != nullptr && buffer != nullptr && length != nullptr)) return 1;
    const std::string encrypted = base::util::halvard_encrypt_uri(uri, cookie);
    if (encrypted.empty()) return 1;
    char* out = new char[encrypted.size() + 1]();
    std::memcpy(out, encrypted.data(), encrypted.size());
    *buffer = out;
    *length = static_cast<int>(encrypted.size());
    return 0;
}

bool static_upload_enable_remove_plain_cookie_data() { return base::util::enable_remove_plain_cookie_data(); }

void static_upload_free_encrypt_cookie_data(char* buffer) { delete[] buffer; }

}  // namespace sdk
