#include "merrowsdk/filetransfer/cumbrel_file_trans_manager.h"

#include <algorithm>

#include <boost/bind/bind.hpp>

#include "base/messageloop/message_loop_manager.h"
#include "base/util/ptree_json.h"
#include "merrowsdk/base/internal_log.h"

namespace merrow {
namespace {

std::string json_text(const boost::property_tree::ptree& tree) {
    std::string text = base::util::convert_ptree_to_string(tree);
    while (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    return text;
}

}  // namespace

int CumbrelFileTransManager::initialize() {
    _add = nullptr;
    _pause = nullptr;
    _delete = nullptr;
    _full = nullptr;
    _check = nullptr;
    boost::recursive_mutex::scoped_lock lock(_registry_mutex);
    _last_id = 0;
    _registry = boost::make_shared<const Registry>();
    return 0;
}

// Ids go on counting: a task still holding an old id must never meet a new callback under it.
void CumbrelFileTransManager::uninitialize() {
    _add = nullptr;
    _pause = nullptr;
    _delete = nullptr;
    _full = nullptr;
    _check = nullptr;
}

int CumbrelFileTransManager::init_internal_state(const std::string& /*text*/) { return 0; }

int CumbrelFileTransManager::clear_internal_state() {
    boost::recursive_mutex::scoped_lock lock(_registry_mutex);
    _registry = boost::make_shared<const Registry>();
    return 0;
}

int CumbrelFileTransManager::upload_sync_items(const boost::property_tree::ptree& items,
                                               const std::string& server_folder) {
    if (!MERROW_CHECK(!items.empty() && !server_folder.empty())) {
        return 7;
    }
    const AddTransferTasksFunction add = _add;
    if (!MERROW_CHECK(add != nullptr)) {
        return 5;
    }
    boost::property_tree::ptree request;
    request.put(boost::property_tree::ptree::path_type("server_path", '\0'), server_folder);
    request.add_child(boost::property_tree::ptree::path_type("files", '\0'), items);
    const std::string text = json_text(request);
    if (!MERROW_CHECK(!text.empty())) {
        return 7;
    }
    add(false, text.c_str());
    return 0;
}

int CumbrelFileTransManager::download_sync_items(const boost::property_tree::ptree& items) {
    if (!MERROW_CHECK(!items.empty())) {
        return 7;
    }
    const AddTransferTasksFunction add = _add;
    if (!MERROW_CHECK(add != nullptr)) {
        return 5;
    }
    const std::string text = json_text(items);
    if (!MERROW_CHECK(!text.empty())) {
        return 7;
    }
    add(true, text.c_str());
    return 0;
}

int CumbrelFileTransManager::upload_sync_check_file(const std::string& local_path,
                                                    const std::string& server_folder) {
    if (!MERROW_CHECK(!local_path.empty() && !server_folder.empty())) {
        return 7;
    }
    const UploadCheckFileFunction check = _check;
    if (!MERROW_CHECK(check != nullptr)) {
        return 5;
    }
    check(local_path.c_str(), server_folder.c_str());
    return 0;
}

int CumbrelFileTransManager::pause_task(bool download, unsigned task_id) {
    const PauseTransferTaskFunction pause = _pause;
    if (!MERROW_CHECK(pause != nullptr)) {
        return 5;
    }
    pause(download, task_id);
    return 0;
}

int CumbrelFileTransManager::delete_incomplete_tasks(bool download, unsigned task_id) {
    const DeleteTransferTaskFunction remove = _delete;
    if (!MERROW_CHECK(remove != nullptr)) {
        return 5;
    }
    remove(download, task_id);
    return 0;
}

bool CumbrelFileTransManager::is_sync_task_full(bool download) {
    const IsTransferQueueFullFunction full = _full;
    if (!MERROW_CHECK(full != nullptr)) {
        return false;
    }
    return full(download);
}

int CumbrelFileTransManager::post_report(bool download, const char* message) {
    const std::string text = message == nullptr ? std::string() : std::string(message);
    base::messageloop::post_worker_task(boost::bind(&CumbrelFileTransManager::notify_sync_file_transfer_task,
                                                    shared_from_this(), download, text));
    return 0;
}

int CumbrelFileTransManager::notify_sync_file_transfer_start(bool download, const char* message) {
    return post_report(download, message);
}
int CumbrelFileTransManager::notify_sync_file_transfer_progress(bool download, const char* message) {
    return post_report(download, message);
}
int CumbrelFileTransManager::notify_sync_file_transfer_end(bool download, const char* message) {
    return post_report(download, message);
}

int CumbrelFileTransManager::notify_sync_file_transfer_task(bool download, const std::string& message) {
    if (!MERROW_CHECK(!message.empty())) {
        return 7;
    }
    boost::recursive_mutex::scoped_lock lock(_registry_mutex);
    if (_registry->empty()) {
        return 5;
    }
    base::messageloop::post_worker_task(
        boost::bind(&CumbrelFileTransManager::notify_electron_task, shared_from_this(), download, message));
    return 0;
}

int CumbrelFileTransManager::notify_electron_task(bool download, const std::string& message) {
    boost::shared_ptr<const Registry> callbacks;
    {
        boost::recursive_mutex::scoped_lock lock(_registry_mutex);
        if (_registry->empty()) {
            return 5;
        }
        callbacks = _registry;
    }
    boost::property_tree::ptree tree;
    std::string why;
    if (!base::util::read_json_bounded(message, tree, &why)) {
        internal_log(SDK_LOG_ERROR, "CumbrelFileTransManager::notify_electron_task parse error[%s]", why.c_str());
    }
    for (const auto& entry : *callbacks) {
        entry.second(download, tree);
    }
    return 0;
}

int CumbrelFileTransManager::set_file_transfer_function(AddTransferTasksFunction add, PauseTransferTaskFunction pause,
                                                        DeleteTransferTaskFunction remove,
                                                        IsTransferQueueFullFunction full,
                                                        UploadCheckFileFunction check) {
    if (!MERROW_CHECK(add != nullptr && pause != nullptr && remove != nullptr && full != nullptr &&
                      check != nullptr)) {
        return 7;
    }
    _add = add;
    _pause = pause;
    _delete = remove;
    _full = full;
    _check = check;
    return 0;
}

std::int64_t CumbrelFileTransManager::register_task_callback(TransferTaskCallback callback) {
    if (!MERROW_CHECK(!callback.empty())) {
        return -1;
    }
    boost::recursive_mutex::scoped_lock lock(_registry_mutex);
    const std::int64_t id = ++_last_id;
    auto next = boost::make_shared<Registry>();
    next->reserve(_registry->size() + 1);
    *next = *_registry;
    next->emplace_back(id, std::move(callback));
    _registry = next;
    return id;
}

int CumbrelFileTransManager::unregister_task_callback(std::int64_t id) {
    boost::recursive_mutex::scoped_lock lock(_registry_mutex);
    const auto found = std::find_if(_registry->begin(), _registry->end(),
                                    [id](const Registry::value_type& entry) { return entry.first == id; });
    if (found != _registry->end()) {
        auto next = boost::make_shared<Registry>(*_registry);
        next->erase(next->begin() + (found - _registry->begin()));
        _registry = next;
    }
    return 0;
}

}  // namespace merrow
