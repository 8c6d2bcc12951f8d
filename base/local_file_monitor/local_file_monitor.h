#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <boost/enable_shared_from_this.hpp>
#include <boost/noncopyable.hpp>
#include <boost/property_tree/ptree_fwd.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>

#include "base/browser_code.h"
#include "base/local_file_monitor/read_local_changes_base.h"
#include "platform/fsevents/event_stream.h"

namespace base {
namespace timer {
class AsyncTimer;
}

// Watches one folder tree and hands its changes to the owner in coalesced batches: one
// pending entry per lower-cased path, delivered together one second after a parse first
// left entries pending. The reader's thread only queues raw batches; parsing, coalescing,
// the dispatch and the owner's callback run on the worker loop. start and stop run on the
// owner's thread. Must be owned by a shared pointer.
class LocalFileMonitor : private boost::noncopyable, public boost::enable_shared_from_this<LocalFileMonitor> {
public:
    using Record = boost::property_tree::ptree;
    using RecordPtr = boost::shared_ptr<Record>;

    // One entry found below an added folder.
    struct FileItem {
        std::int64_t size = 0;
        std::int64_t mtime = 0;
        bool is_dir = false;
        std::string path;
        std::string new_path;
    };

    static constexpr int kDispatchDelayMs = 1000;

    LocalFileMonitor();
    virtual ~LocalFileMonitor();

    // 0 or the reader's code (1, 6, 7); 7 for an empty folder or callback.
    BrowserCode start(const std::string& folder_path, const LocalChangesCallback& callback);
    // Ends the flow and drops what is queued and pending: 0.
    BrowserCode stop();

    // Which change stream the next start's reader uses (the machine's by default).
    void set_stream_factory(platform::fsevents::EventStreamFactory factory) { _stream_factory = std::move(factory); }

    // The reader's callback, on the reader's thread.
    BrowserCode on_read_changes_complete(boost::shared_ptr<Record> batch);

protected:
    virtual BrowserCode parse_file_change_items(const Record& batch);
    virtual BrowserCode insert_add_item(const std::string& key, const RecordPtr& record);
    virtual BrowserCode insert_remove_item(const std::string& key, const RecordPtr& record);
    virtual BrowserCode insert_modify_item(const std::string& key, const RecordPtr& record);
    virtual BrowserCode insert_rename_item(const std::string& old_key, const std::string& new_key,
                                           const RecordPtr& record);
    virtual bool is_file_name_should_lower() { return false; }
    virtual bool expand_dir_items() { return false; }
    virtual bool is_file_should_ignore(const std::string& path, int action);

    BrowserCode insert_sync_file_item(const RecordPtr& record);
    // Every folder and regular file below the folder (links are not followed).
    void get_child_items(const std::string& folder, std::vector<FileItem>& items);
    static Record property_tree_from_fileitem(const FileItem& item);

private:
    BrowserCode start_parse_directory_changes();
    void parse_dir();
    void on_dispatch_timer();
    // Records for everything below a folder whose changes were lost.
    void append_rescan_items(const std::string& folder, std::vector<RecordPtr>& work);

    std::string _folder_path;
    boost::mutex _batch_mutex;
    std::deque<boost::shared_ptr<Record>> _batches;
    std::atomic<bool> _parse_posted{false};
    boost::shared_ptr<timer::AsyncTimer> _dispatch_timer;
    LocalChangesCallback _callback;
    platform::fsevents::EventStreamFactory _stream_factory;
    boost::shared_ptr<ReadLocalChangesBase> _reader;
    boost::mutex _entry_mutex;
    std::map<std::string, RecordPtr> _entries;
    bool _dispatch_armed = false;
    bool _dispatching = false;
    std::thread::id _dispatch_thread;
    std::atomic<bool> _stopped{false};
    boost::mutex _dispatch_mutex;
    boost::condition_variable _dispatch_done;
};

}  // namespace base
