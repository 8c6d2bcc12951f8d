#include "merrowsdk/filelist/cumbrel_file_list_manager.h"

#include <boost/bind/bind.hpp>

#include "base/messageloop/message_loop_manager.h"
#include "base/util/ptree_json.h"
#include "merrowsdk/base/internal_log.h"

namespace merrow {

int CumbrelFileListManager::initialize() {
    _control = nullptr;
    _refresh = nullptr;
    _current_path = nullptr;
    _folder_list = nullptr;
    _file_list = nullptr;
    _thumbnail = nullptr;
    boost::recursive_mutex::scoped_lock lock(_pending_mutex);
    _pending.clear();
    return 0;
}

void CumbrelFileListManager::uninitialize() {
    _control = nullptr;
    _refresh = nullptr;
    _current_path = nullptr;
    _folder_list = nullptr;
    _file_list = nullptr;
    _thumbnail = nullptr;
}

int CumbrelFileListManager::init_internal_state(const std::string& /*text*/) { return 0; }

int CumbrelFileListManager::clear_internal_state() {
    boost::recursive_mutex::scoped_lock lock(_pending_mutex);
    _pending.clear();
    return 0;
}

template <typename Call>
int CumbrelFileListManager::hand_over(Call call, std::int64_t* cookie, FileControlCompletion done) {
    boost::recursive_mutex::scoped_lock lock(_pending_mutex);
    long long host_cookie = -1;
    call(&host_cookie);
    *cookie = host_cookie;
    if (!MERROW_CHECK(_pending.find(host_cookie) == _pending.end())) {
        return 2;
    }
    _pending.emplace(host_cookie, std::move(done));
    return 0;
}

int CumbrelFileListManager::control(SyncFileControlType type, const std::string& text, std::int64_t* cookie,
                                    FileControlCompletion done) {
    if (!MERROW_CHECK(cookie != nullptr) || !MERROW_CHECK(!done.empty())) {
        return 7;
    }
    const FileControlFunction function = _control;
    if (!MERROW_CHECK(function != nullptr)) {
        return 5;
    }
    if (!MERROW_CHECK(!text.empty())) {
        return 7;
    }
    return hand_over([&](long long* host_cookie) { function(type, text.c_str(), host_cookie); }, cookie,
                     std::move(done));
}

namespace {

std::string request_text(const boost::property_tree::ptree& request) {
    std::string text = base::util::convert_ptree_to_string(request);
    while (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    return text;
}

}  // namespace

int CumbrelFileListManager::create_directory(const std::string& server_path, std::int64_t* cookie,
                                             FileControlCompletion done) {
    if (!MERROW_CHECK(!server_path.empty())) {
        return 7;
    }
    boost::property_tree::ptree request;
    request.put(boost::property_tree::ptree::path_type("server_path", '\0'), server_path);
    if (!MERROW_CHECK(cookie != nullptr) || !MERROW_CHECK(!done.empty())) {
        return 7;
    }
    if (!MERROW_CHECK(_control != nullptr)) {
        return 5;
    }
    return control(SYNC_FILE_CONTROL_CREATE_DIRECTORY, request_text(request), cookie, std::move(done));
}

int CumbrelFileListManager::delete_files(const boost::property_tree::ptree& request, std::int64_t* cookie,
                                         FileControlCompletion done) {
    if (!MERROW_CHECK(cookie != nullptr) || !MERROW_CHECK(!done.empty())) {
        return 7;
    }
    if (!MERROW_CHECK(_control != nullptr)) {
        return 5;
    }
    return control(SYNC_FILE_CONTROL_DELETE, request_text(request), cookie, std::move(done));
}

int CumbrelFileListManager::move_files(const boost::property_tree::ptree& request, std::int64_t* cookie,
                                       FileControlCompletion done) {
    if (!MERROW_CHECK(cookie != nullptr) || !MERROW_CHECK(!done.empty())) {
        return 7;
    }
    if (!MERROW_CHECK(_control != nullptr)) {
        return 5;
    }
    return control(SYNC_FILE_CONTROL_MOVE, request_text(request), cookie, std::move(done));
}

int CumbrelFileListManager::copy_files(const boost::property_tree::ptree& request, std::int64_t* cookie,
                                       FileControlCompletion done) {
    if (!MERROW_CHECK(cookie != nullptr) || !MERROW_CHECK(!done.empty())) {
        return 7;
    }
    if (!MERROW_CHECK(_control != nullptr)) {
        return 5;
    }
    return control(SYNC_FILE_CONTROL_COPY, request_text(request), cookie, std::move(done));
}

int CumbrelFileListManager::rename_files(const boost::property_tree::ptree& request, std::int64_t* cookie,
                                         FileControlCompletion done) {
    if (!MERROW_CHECK(cookie != nullptr) || !MERROW_CHECK(!done.empty())) {
        return 7;
    }
    if (!MERROW_CHECK(_control != nullptr)) {
        return 5;
    }
    return control(SYNC_FILE_CONTROL_RENAME, request_text(request), cookie, std::move(done));
}

int CumbrelFileListManager::query_files_task(const std::string& task, std::int64_t* cookie,
                                             FileControlCompletion done) {
    return control(SYNC_FILE_CONTROL_QUERY_TASK, task, cookie, std::move(done));
}

int CumbrelFileListManager::listing(FileListFunction function, const std::string& server_folder, int start,
                                    int count, std::int64_t* cookie, FileControlCompletion done) {
    if (!MERROW_CHECK(cookie != nullptr) || !MERROW_CHECK(!done.empty())) {
        return 7;
    }
    if (!MERROW_CHECK(function != nullptr)) {
        return 5;
    }
    if (!MERROW_CHECK(start >= 0 && count > 0)) {
        return 7;
    }
    return hand_over(
        [&](long long* host_cookie) { function(server_folder.c_str(), start, count, host_cookie); }, cookie,
        std::move(done));
}

int CumbrelFileListManager::fetch_folder_list(const std::string& server_folder, int start, int count,
                                              std::int64_t* cookie, FileControlCompletion done) {
    return listing(_folder_list, server_folder, start, count, cookie, std::move(done));
}

int CumbrelFileListManager::fetch_file_list(const std::string& server_folder, int start, int count,
                                            std::int64_t* cookie, FileControlCompletion done) {
    return listing(_file_list, server_folder, start, count, cookie, std::move(done));
}

int CumbrelFileListManager::fetch_thumbnail(const boost::property_tree::ptree& request, std::int64_t* cookie,
                                            FileControlCompletion done) {
    if (!MERROW_CHECK(cookie != nullptr) || !MERROW_CHECK(!done.empty())) {
        return 7;
    }
    const ThumbnailFunction function = _thumbnail;
    if (!MERROW_CHECK(function != nullptr)) {
        return 5;
    }
    std::string server_path;
    std::string key;
    unsigned width = 0;
    unsigned height = 0;
    unsigned quality = 0;
    try {
        server_path = request.get<std::string>("server_path");
        key = request.get<std::string>("key");
        width = request.get<unsigned>("width");
        height = request.get<unsigned>("height");
        quality = request.get<unsigned>("quality");
    } catch (const std::exception& error) {
        internal_log(SDK_LOG_ERROR, "CumbrelFileListManager::fetch_thumbnail exception[%s]", error.what());
        return 7;
    }
    return hand_over(
        [&](long long* host_cookie) {
            function(server_path.c_str(), key.c_str(), width, height, quality, host_cookie);
        },
        cookie, std::move(done));
}

int CumbrelFileListManager::get_current_file_list_server_path(std::string& out) {
    if (_current_path != nullptr) {
        _current_path(out);
    }
    return 0;
}

int CumbrelFileListManager::refresh_sync_file_list() {
    if (_refresh != nullptr) {
        _refresh();
    }
    return 0;
}

int CumbrelFileListManager::set_file_control_function(FileControlFunction control, RefreshFileListFunction refresh,
                                                      CurrentFileListPathFunction current_path,
                                                      FileListFunction file_list, ThumbnailFunction thumbnail,
                                                      FolderListFunction folder_list) {
    if (!MERROW_CHECK(control != nullptr)) {
        return 7;
    }
    _control = control;
    _refresh = refresh;
    _current_path = current_path;
    _file_list = file_list;
    _thumbnail = thumbnail;
    _folder_list = folder_list;
    return 0;
}

int CumbrelFileListManager::notify_sync_file_control_end(std::int64_t cookie, std::int32_t error,
                                                         const char* result) {
    const std::string text = result == nullptr ? std::string() : std::string(result);
    base::messageloop::post_worker_task(boost::bind(&CumbrelFileListManager::process_sync_file_control_end,
                                                    shared_from_this(), cookie, error, text));
    return 0;
}

int CumbrelFileListManager::process_sync_file_control_end(std::int64_t cookie, std::int32_t error,
                                                          const std::string& result) {
    FileControlCompletion done;
    {
        // Waits for a hand-over still inside the host call that produced this cookie.
        boost::recursive_mutex::scoped_lock lock(_pending_mutex);
        const auto found = _pending.find(cookie);
        if (found == _pending.end()) {
            return 0;
        }
        done = std::move(found->second);
        _pending.erase(found);
    }
    if (!MERROW_CHECK(!done.empty())) {
        return 2;
    }
    boost::property_tree::ptree tree;
    if (!result.empty()) {
        std::string why;
        if (!base::util::read_json_bounded(result, tree, &why)) {
            // The reason only: the text may carry tokens.
            internal_log(SDK_LOG_ERROR, "CumbrelFileListManager::process_sync_file_control_end parse error[%s]",
                         why.c_str());
        }
    }
    done(cookie, error, tree, boost::property_tree::ptree());
    return 0;
}

}  // namespace merrow
