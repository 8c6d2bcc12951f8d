// Folder creation, deletes, moves, renames and service task queries of the personal space:
// each job builds its request and hands it to the base, which keeps the caller's function
// until the reply is delivered on the worker loop.
#include "quayforge/filelist/personal/personal_file_list_manager.h"

#include <boost/bind/bind.hpp>
#include <boost/make_shared.hpp>

#include "base/internal_log.h"
#include "base/messageloop/message_loop_manager.h"
#include "quayforge/filelist/filelist_processor/file_create_processor.h"
#include "quayforge/filelist/filelist_processor/file_delete_processor.h"
#include "quayforge/filelist/filelist_processor/file_move_processor.h"
#include "quayforge/filelist/filelist_processor/file_rename_processor.h"
#include "quayforge/filelist/filelist_processor/file_task_query_processor.h"

namespace filelist {

using namespace boost::placeholders;

namespace {

boost::shared_ptr<PersonalFileListManager> self_of(PersonalFileListManager* manager) {
    return boost::static_pointer_cast<PersonalFileListManager>(manager->shared_from_this());
}

}  // namespace

BrowserCode PersonalFileListManager::file_create_from_server(const std::string& path, std::int64_t uk,
                                                             bool base_revision, int mode, long long cookie,
                                                             boost::shared_ptr<FileCreateProcessor>& request) {
    internal_log(LOG_DETAIL, BASE_LOG_TAGS, "FileListManager::file_create_from_server server_path = %s ", path.c_str());
    request = boost::make_shared<FileCreateProcessor>(
        path, uk, base_revision, mode, cookie,
        boost::bind(&FileListManager::on_file_create_return, shared_from_this(), _1, _2, _3));
    return request ? 0 : 6;
}

BrowserCode PersonalFileListManager::file_delete_from_server(const std::string& text, long long cookie,
                                                             bool base_revision,
                                                             boost::shared_ptr<FileDeleteProcessor>& request) {
    internal_log(LOG_DETAIL, BASE_LOG_TAGS, "FileListManager::file_delete_from_server files = %s ", text.c_str());
    request = boost::make_shared<FileDeleteProcessor>(
        cookie, boost::bind(&FileListManager::on_file_delete_return, shared_from_this(), _1, _2, _3), base_revision);
    if (!request) return 6;
    // The request goes out with whatever entries could be read.
    (void)request->init_delete_files(text);
    return 0;
}

BrowserCode PersonalFileListManager::file_move_from_server(const std::string& text, long long cookie, bool async,
                                                           boost::shared_ptr<FileControlProcessor>& request) {
    internal_log(LOG_DETAIL, BASE_LOG_TAGS, "FileListManager::file_move_from_server files = %s ", text.c_str());
    auto move = boost::make_shared<FileMoveProcessor>(
        cookie, boost::bind(&FileListManager::on_file_move_return, shared_from_this(), _1, _2, _3));
    if (!move) return 6;
    (void)move->init(text, async);
    request = move;
    return 0;
}

BrowserCode PersonalFileListManager::file_rename_from_server(const std::string& text, long long cookie, bool async,
                                                             boost::shared_ptr<FileControlProcessor>& request) {
    internal_log(LOG_DETAIL, BASE_LOG_TAGS, "FileListManager::file_rename_from_server files = %s ", text.c_str());
    auto rename = boost::make_shared<FileRenameProcessor>(
        cookie, boost::bind(&FileListManager::on_file_rename_return, shared_from_this(), _1, _2, _3));
    if (!rename) return 6;
    (void)rename->init(text, async);
    request = rename;
    return 0;
}

BrowserCode PersonalFileListManager::file_create_logic_thread(std::string path, std::int64_t uk, bool base_revision,
                                                              int mode, long long cookie,
                                                              FileCreateCallback callback) {
    if (!BASE_CHECK(!callback.empty())) return 7;
    boost::shared_ptr<FileCreateProcessor> request;
    (void)file_create_from_server(path, uk, base_revision, mode, cookie, request);
    return start_file_create_request(cookie, request, callback);
}

BrowserCode PersonalFileListManager::file_delete_logic_thread(std::string text, long long cookie, bool base_revision,
                                                              FileDeleteCallback callback) {
    if (!BASE_CHECK(!callback.empty())) return 7;
    boost::shared_ptr<FileDeleteProcessor> request;
    (void)file_delete_from_server(text, cookie, base_revision, request);
    return start_file_delete_request(cookie, request, callback);
}

BrowserCode PersonalFileListManager::file_move_logic_thread(std::string text, long long cookie, bool async,
                                                            FileControlCallback callback) {
    if (!BASE_CHECK(!callback.empty())) return 7;
    boost::shared_ptr<FileControlProcessor> request;
    (void)file_move_from_server(text, cookie, async, request);
    return start_file_control_request(cookie, request, callback);
}

BrowserCode PersonalFileListManager::file_rename_logic_thread(std::string text, long long cookie, bool async,
                                                              FileControlCallback callback) {
    if (!BASE_CHECK(!callback.empty())) return 7;
    boost::shared_ptr<FileControlProcessor> request;
    (void)file_rename_from_server(text, cookie, async, request);
    return start_file_control_request(cookie, request, callback);
}

BrowserCode PersonalFileListManager::file_query_task(const std::string& task_id, long long* cookie,
                                                     FileControlCallback callback) {
    if (!BASE_CHECK(cookie != nullptr) || !BASE_CHECK(!callback.empty())) return 7;
    *cookie = alloc_cookie();
    base::messageloop::post_worker_task(boost::bind(&PersonalFileListManager::file_query_task_logic_thread,
                                                    self_of(this), std::string("0"), task_id, *cookie, callback));
    return 0;
}

BrowserCode PersonalFileListManager::file_query_task_logic_thread(std::string enterprise_id, std::string task_id,
                                                                  long long cookie, FileControlCallback callback) {
    if (!BASE_CHECK(!callback.empty())) return 7;
    internal_log(LOG_NOTICE, BASE_LOG_TAGS, "PersonalFileListManager::file_query_task_logic_thread [taskid=%s]",
                 task_id.c_str());
    auto request = boost::make_shared<FileTaskQueryProcessor>(
        cookie, boost::bind(&PersonalFileListManager::on_file_query_task_return, self_of(this), _1, _2, _3));
    if (!BASE_CHECK(request)) return 6;
    (void)request->initialize(enterprise_id, task_id);
    base::messageloop::post_network_task([request] { (void)request->start(); });
    boost::recursive_mutex::scoped_lock lock(_file_control_mutex);
    _file_control_items.emplace(cookie, FileControlItem{callback, request});
    return 0;
}

BrowserCode PersonalFileListManager::on_file_query_task_return(long long cookie, int error,
                                                               const boost::property_tree::ptree& reply) {
    base::messageloop::post_worker_task(boost::bind(&PersonalFileListManager::process_file_query_task_return_logic_thread,
                                                    self_of(this), cookie, error, reply));
    return 0;
}

BrowserCode PersonalFileListManager::process_file_query_task_return_logic_thread(long long cookie, int error,
                                                                                 boost::property_tree::ptree reply) {
    // The service's 12 counts like 0 for task queries.
    if (error != 0 && error != 12) reply.clear();
    boost::recursive_mutex::scoped_lock lock(_file_control_mutex);
    const auto found = _file_control_items.find(cookie);
    if (!BASE_CHECK(found != _file_control_items.end())) return 1;
    // A failed query reaches the caller as an empty reply.
    if (!found->second.function.empty()) {
        found->second.function(cookie, reply, boost::property_tree::ptree(), boost::property_tree::ptree());
    }
    _file_control_items.erase(cookie);
    return 0;
}

}  // namespace filelist
