#include "quayforge/filetransfer/taskcache/download_task_row.h"

#include <cstdio>
#include <map>

#include "base/util/text_helpers.h"
#include "quayforge/filetransfer/taskcmd/bt_file_download_cmd.h"
#include "quayforge/filetransfer/taskcmd/composite_cmd.h"
#include "quayforge/filetransfer/taskcmd/remote_self_file_download_cmd.h"
#include "quayforge/filetransfer/taskcmd/share_file_download_cmd.h"

namespace filetransfer {

namespace {

constexpr int32_t kShareType = 2;
constexpr int32_t kPushedType = 8;
constexpr int32_t kTorrentType = 16;

void file_columns(const boost::shared_ptr<FileDownloadCmd>& file, DownloadTaskRow& row) {
    row.is_file = true;
    row.download_url = file->get_url();
    row.md5 = file->get_md5();
    row.cowork_id = file->get_cowork_id();
    std::string extend = file->get_extend_info();
    if (row.cmd_type == kShareType) {
        if (auto share = boost::dynamic_pointer_cast<ShareFileDownloadCmd>(file)) {
            row.context = share->get_context();
            // The stored copy carries the link; the task keeps its own text.
            (void)base::util::insert_into_json(extend, "share_url", share->get_share_url());
        }
    }
    row.reserved5 = file->get_fgid() + "|" + extend;
    if (row.cmd_type == kPushedType) {
        auto pushed = boost::dynamic_pointer_cast<RemoteSelfFileDownloadCmd>(file);
        row.wrong_class = !pushed;
        row.has_reserved2 = true;
        row.reserved2 = file->get_server_id();
    } else if (row.cmd_type == kTorrentType) {
        auto torrent = boost::dynamic_pointer_cast<BtFileDownloadCmd>(file);
        row.wrong_class = !torrent;
        if (torrent) {
            row.has_reserved2 = true;
            row.reserved2 = torrent->get_bt_list_count();
            row.has_bt_texts = true;
            row.reserved3 = torrent->get_detect_info();
            row.reserved4 = torrent->get_torrent_hash() + "|" + std::to_string(torrent->get_torrent_index()) + "|" +
                            std::to_string(torrent->get_risk_level());
        }
    }
}

DownloadTaskRow columns_of(const TaskCmdPtr& task) {
    DownloadTaskRow row;
    row.task_id = task->get_cmd_id();
    row.server_path = task->get_server_path();
    row.local_path = task->get_local_path();
    row.status = task->get_status();
    row.file_size = task->get_size();
    row.complete_size = task->get_trans_size();
    row.is_dir = task->get_is_dir();
    row.error_code = task->get_last_error();
    row.cmd_type = task->get_cmd_type();
    row.priority = task->get_priority();
    row.server_root_path = task->get_root_path();
    row.batch_id = task->get_batch_id();
    row.trans_id = task->get_trans_id();
    row.root_trans_id = task->get_root_trans_id();
    if (auto file = boost::dynamic_pointer_cast<FileDownloadCmd>(task)) {
        file_columns(file, row);
    } else if (row.cmd_type == kPushedType || row.cmd_type == kTorrentType) {
        row.wrong_class = true;
    }
    return row;
}

}  // namespace

namespace {

struct RootColumns {
    std::shared_ptr<DownloadTaskRow> row;
    bool is_directory = false;
    bool has_no_children = false;
};

RootColumns root_columns(const TaskCmdPtr& root) {
    RootColumns columns;
    columns.row = std::make_shared<DownloadTaskRow>(columns_of(root));
    if (auto dir = boost::dynamic_pointer_cast<CompositeCmd>(root)) {
        columns.is_directory = true;
        columns.has_no_children = dir->is_empty();
    }
    return columns;
}

void attach(DownloadTaskRow& row, const RootColumns& root) {
    row.root = root.row;
    row.root_is_directory = root.is_directory;
    row.root_has_no_children = root.has_no_children;
}

}  // namespace

DownloadTaskRow DownloadTaskRow::from_task(const TaskCmdPtr& task) {
    DownloadTaskRow row = columns_of(task);
    if (TaskCmdPtr root = task->get_root_cmd()) attach(row, root_columns(root));
    return row;
}

std::vector<DownloadTaskRow> DownloadTaskRow::from_tasks(const std::vector<TaskCmdPtr>& tasks) {
    std::vector<DownloadTaskRow> rows;
    rows.reserve(tasks.size());
    // A directory's size sums all its children: taken once per batch, not once per child.
    std::map<const TaskCmd*, RootColumns> roots;
    for (const TaskCmdPtr& task : tasks) {
        if (!task) continue;
        rows.push_back(columns_of(task));
        if (TaskCmdPtr root = task->get_root_cmd()) {
            auto known = roots.find(root.get());
            if (known == roots.end()) known = roots.emplace(root.get(), root_columns(root)).first;
            attach(rows.back(), known->second);
        }
    }
    return rows;
}

}  // namespace filetransfer
