// Folder creation, deletion, copy, move and rename on the server: entries on the caller's
// thread, jobs and reply jobs on the worker loop, requests on the network loop.
#include <boost/bind/bind.hpp>
#include <boost/make_shared.hpp>
#include <boost/property_tree/ptree.hpp>

#include "base/internal_log.h"
#include "base/messageloop/message_loop_manager.h"
#include "base/util/ptree_json.h"
#include "quayforge/filelist/file_list_manager.h"
#include "quayforge/filelist/filelist_processor/file_control_processor.h"
#include "quayforge/filelist/filelist_processor/file_copy_processor.h"
#include "quayforge/filelist/filelist_processor/file_create_processor.h"
#include "quayforge/filelist/filelist_processor/file_delete_processor.h"
#include "quayforge/filelist/filelist_processor/reply_reader.h"

namespace filelist {

using boost::property_tree::ptree;
using boost::placeholders::_1;
using boost::placeholders::_2;
using boost::placeholders::_3;

namespace {

// The answers of an operation that never reached the service. Every form carries the
// cookie in its place and the error, so a caller can tell which operation failed.
void answer_create_unstarted(const FileCreateCallback& function, long long cookie) {
    function(kFileListNotStarted, cookie, std::string(), ptree(), ptree());
}

void answer_delete_unstarted(const FileDeleteCallback& function, long long cookie) {
    function(cookie, kFileListNotStarted, ptree(), ptree());
}

ptree control_error(int error) {
    ptree tree;
    tree.put("error", error);
    return tree;
}

void answer_control_unstarted(const FileControlCallback& function, long long cookie) {
    function(cookie, ptree(), control_error(kFileListNotStarted), ptree());
}

// Answers and drops the record of a request whose start failed on the network loop.
template <typename Item, typename Answer>
void answer_recorded_unstarted(boost::recursive_mutex& mutex, std::map<long long, Item>& table, long long cookie,
                               Answer answer) {
    boost::recursive_mutex::scoped_lock lock(mutex);
    const auto found = table.find(cookie);
    if (!BASE_CHECK(found != table.end())) return;
    answer(found->second.function, cookie);
    table.erase(found);
}

// Starts the request on the network loop; when it cannot start, `unstarted` runs on the
// worker loop, after the job that recorded the request.
void start_on_network_loop(const boost::shared_ptr<base::BaseProcessor>& request, boost::function<void()> unstarted) {
    base::messageloop::post_network_task([request, unstarted] {
        if (request->start() == 0) return;
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "FileListManager file operation cookie=%lld could not start",
                     request->cookie());
        base::messageloop::post_worker_task(unstarted);
    });
}

// Records the pending operation, then starts its request. The mutex and table are members of
// `owner`, which the posted jobs keep alive.
template <typename Item, typename Answer>
BrowserCode record_and_start(const boost::shared_ptr<FileListManager>& owner, boost::recursive_mutex& mutex,
                             std::map<long long, Item>& table, long long cookie, Item item, Answer unstarted) {
    if (!BASE_CHECK(!item.function.empty())) return 7;
    if (!BASE_CHECK(item.request)) {
        unstarted(item.function, cookie);
        return 6;
    }
    {
        boost::recursive_mutex::scoped_lock lock(mutex);
        table[cookie] = item;
    }
    start_on_network_loop(item.request, [owner, &mutex, &table, cookie, unstarted] {
        answer_recorded_unstarted(mutex, table, cookie, unstarted);
    });
    return 0;
}

}  // namespace

BrowserCode FileListManager::create_directory(const std::string& server_path, std::int64_t uk, bool base_revision,
                                              int mode, long long* cookie, FileCreateCallback callback) {
    if (!BASE_CHECK(!server_path.empty()) || !BASE_CHECK(cookie != nullptr) || !BASE_CHECK(!callback.empty())) {
        return 7;
    }
    *cookie = alloc_cookie();
    base::messageloop::post_worker_task(boost::bind(&FileListManager::file_create_logic_thread, shared_from_this(),
                                                    server_path, uk, base_revision, mode, *cookie, callback));
    return 0;
}

BrowserCode FileListManager::delete_files(const ptree& list, long long* cookie, FileDeleteCallback callback) {
    if (!BASE_CHECK(cookie != nullptr) || !BASE_CHECK(!callback.empty())) return 7;
    *cookie = alloc_cookie();
    // Deletions from here never carry a base revision.
    base::messageloop::post_worker_task(boost::bind(&FileListManager::file_delete_logic_thread, shared_from_this(),
                                                    base::util::convert_ptree_to_string(list), *cookie, false,
                                                    callback));
    return 0;
}

#define FILELIST_CONTROL_ENTRY(entry, job)                                                                      \
    BrowserCode FileListManager::entry(const ptree& list, long long* cookie, bool async,                        \
                                       FileControlCallback callback) {                                          \
        if (!BASE_CHECK(cookie != nullptr) || !BASE_CHECK(!callback.empty())) return 7;                         \
        *cookie = alloc_cookie();                                                                               \
        base::messageloop::post_worker_task(boost::bind(&FileListManager::job, shared_from_this(),              \
                                                        base::util::convert_ptree_to_string(list), *cookie,     \
                                                        async, callback));                                      \
        return 0;                                                                                               \
    }
FILELIST_CONTROL_ENTRY(copy_files, file_copy_logic_thread)
FILELIST_CONTROL_ENTRY(move_files, file_move_logic_thread)
FILELIST_CONTROL_ENTRY(rename_files, file_rename_logic_thread)
#undef FILELIST_CONTROL_ENTRY

BrowserCode FileListManager::file_copy_logic_thread(std::string text, long long cookie, bool async,
                                                    FileControlCallback callback) {
    if (!BASE_CHECK(!callback.empty())) return 7;
    boost::shared_ptr<FileCopyProcessor> request;
    const BrowserCode code = file_copy_from_server(text, cookie, async, request);
    if (code != 0) {
        answer_control_unstarted(callback, cookie);
        return code;
    }
    boost::recursive_mutex::scoped_lock lock(_file_control_mutex);
    _file_control_items[cookie] = FileControlItem{callback, request};
    return 0;
}

BrowserCode FileListManager::file_copy_from_server(const std::string& text, long long cookie, bool async,
                                                   boost::shared_ptr<FileCopyProcessor>& request) {
    internal_log(LOG_DETAIL, BASE_LOG_TAGS, "FileListManager::file_copy_from_server files = %s ",
                 reply::path_for_log(text).c_str());
    auto self = shared_from_this();
    auto copy = boost::make_shared<FileCopyProcessor>(
        cookie, boost::bind(&FileListManager::on_file_copy_return, self, _1, _2, _3));
    (void)copy->init(text, async);
    // The record is made by the caller on this loop before a failed start is answered here.
    start_on_network_loop(copy, [self, cookie] {
        answer_recorded_unstarted(self->_file_control_mutex, self->_file_control_items, cookie,
                                  answer_control_unstarted);
    });
    request = copy;
    return 0;
}

BrowserCode FileListManager::start_file_create_request(long long cookie, boost::shared_ptr<FileCreateProcessor> request,
                                                       FileCreateCallback callback) {
    return record_and_start(shared_from_this(), _file_create_mutex, _file_create_items, cookie,
                            FileCreateItem{callback, request}, answer_create_unstarted);
}

BrowserCode FileListManager::start_file_delete_request(long long cookie, boost::shared_ptr<FileDeleteProcessor> request,
                                                       FileDeleteCallback callback) {
    return record_and_start(shared_from_this(), _file_delete_mutex, _file_delete_items, cookie,
                            FileDeleteItem{callback, request}, answer_delete_unstarted);
}

BrowserCode FileListManager::start_file_control_request(long long cookie,
                                                        boost::shared_ptr<FileControlProcessor> request,
                                                        FileControlCallback callback) {
    return record_and_start(shared_from_this(), _file_control_mutex, _file_control_items, cookie,
                            FileControlItem{callback, request}, answer_control_unstarted);
}

// The completions run on the network loop and only hand the reply to the worker loop.
#define FILELIST_OPERATION_RETURN(completion, job)                                                              \
    BrowserCode FileListManager::completion(long long cookie, int error, const ptree& reply) {                  \
        base::messageloop::post_worker_task(                                                                    \
            boost::bind(&FileListManager::job, shared_from_this(), cookie, error, reply));                      \
        return 0;                                                                                               \
    }
FILELIST_OPERATION_RETURN(on_file_create_return, process_file_create_return_logic_thread)
FILELIST_OPERATION_RETURN(on_file_delete_return, process_file_delete_return_logic_thread)
FILELIST_OPERATION_RETURN(on_file_copy_return, process_file_copy_return_logic_thread)
FILELIST_OPERATION_RETURN(on_file_move_return, process_file_move_return_logic_thread)
FILELIST_OPERATION_RETURN(on_file_rename_return, process_file_rename_return_logic_thread)
#undef FILELIST_OPERATION_RETURN

BrowserCode FileListManager::process_file_create_return_logic_thread(long long cookie, int error, ptree reply) {
    std::string message;
    BrowserCode result = 0;
    if (error != 0) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "process_file_create_return_logic_thread fail cookie=%lld, server_error=%d",
                     cookie, error);
    } else {
        try {
            message = reply.get<std::string>("errmsg");
            (void)reply.get<std::int64_t>("fs_id");
            (void)reply.get<std::int64_t>("mtime");
        } catch (const std::exception& failure) {
            internal_log(LOG_ERROR, BASE_LOG_TAGS, "FileListManager::process_file_create_return_logic_thread exception[%s]",
                         failure.what());
            // The caller still hears of it, as an unreadable reply, and the record goes.
            message.clear();
            error = 99998;
            result = 1;
        }
    }
    boost::recursive_mutex::scoped_lock lock(_file_create_mutex);
    const auto found = _file_create_items.find(cookie);
    if (!BASE_CHECK(found != _file_create_items.end())) return 1;
    found->second.function(error, cookie, message, reply, ptree());
    _file_create_items.erase(found);
    return result;
}

BrowserCode FileListManager::process_file_delete_return_logic_thread(long long cookie, int error, ptree reply) {
    if (error != 0) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "process_file_delete_return_logic_thread fail cookie=%lld, server_error=%d",
                     cookie, error);
    }
    boost::recursive_mutex::scoped_lock lock(_file_delete_mutex);
    const auto found = _file_delete_items.find(cookie);
    if (!BASE_CHECK(found != _file_delete_items.end())) return 1;
    ptree files;
    try {
        if (const auto child = reply.get_child_optional(ptree::path_type("files", '\0'))) files = *child;
    } catch (const std::exception& failure) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "FileListManager::process_file_delete_return_logic_thread exception[%s]",
                     failure.what());
        files.clear();
    }
    found->second.function(cookie, error, files, reply);
    _file_delete_items.erase(found);
    return 0;
}

namespace {

BrowserCode answer_control_reply(boost::recursive_mutex& mutex, std::map<long long, FileControlItem>& table,
                                 long long cookie, int error, const ptree& reply) {
    boost::recursive_mutex::scoped_lock lock(mutex);
    const auto found = table.find(cookie);
    if (!BASE_CHECK(found != table.end())) return 1;
    found->second.function(cookie, reply, control_error(error), ptree());
    table.erase(found);
    return 0;
}

}  // namespace

BrowserCode FileListManager::process_file_copy_return_logic_thread(long long cookie, int error, ptree reply) {
    return answer_control_reply(_file_control_mutex, _file_control_items, cookie, error, reply);
}

BrowserCode FileListManager::process_file_move_return_logic_thread(long long cookie, int error, ptree reply) {
    return answer_control_reply(_file_control_mutex, _file_control_items, cookie, error, reply);
}

BrowserCode FileListManager::process_file_rename_return_logic_thread(long long cookie, int error, ptree reply) {
    return answer_control_reply(_file_control_mutex, _file_control_items, cookie, error, reply);
}

}  // namespace filelist
