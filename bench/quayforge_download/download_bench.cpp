// The download store against one running sqlite3 program on the same file:
//  1. a 100,000-file folder turned into tasks under one directory task and written as rows
//     (one transaction through the pool) against the program inserting the same rows in one
//     transaction;
//  2. the reload of 50,000 stored tasks against the program running the same SELECT.
// Rounds alternate; medians and the per-round ratio are printed. The data folder is removed
// at the end.
//
//   quayforge_download_bench [data folder]   (default /tmp/quayforge_download_bench)
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <boost/make_shared.hpp>

#include "bench/bench_pair.h"
#include "bench/quayforge_filelist/sqlite3_peer.h"
#include "quayforge/filetransfer/taskcache/file_download_task_database_pool.h"
#include "quayforge/filetransfer/taskcmd/composite_cmd.h"
#include "quayforge/filetransfer/taskcmd/file_download_cmd.h"

using namespace filetransfer;

namespace {

constexpr int kFolderFiles = 100000;
constexpr int kReloadRows = 50000;

std::string child_name(int i) { return "/big/sub" + std::to_string(i % 100) + "/file" + std::to_string(i) + ".bin"; }

// The folder's tasks: one directory task and its files, as the generator hands them on.
std::vector<TaskCmdPtr> folder_tasks() {
    auto folder = boost::make_shared<CompositeCmd>(1, true, "/big", "/home/u/big", 0, 1, "/big", "batch", "tbig", "0");
    std::vector<TaskCmdPtr> children;
    children.reserve(kFolderFiles);
    for (int i = 0; i < kFolderFiles; ++i) {
        const std::string server = child_name(i);
        auto child = boost::make_shared<FileDownloadCmd>(static_cast<uint32_t>(10 + i), false, server,
                                                         "/home/u" + server, "", 4096 + i, 1, "", "/big", "batch", "0",
                                                         -1);
        child->set_trans_id("t" + std::to_string(i));
        folder->add_cmd(child);
        children.push_back(child);
    }
    return children;
}

// The same rows as the pool writes them, in one transaction of the sqlite3 program.
std::string insert_script() {
    std::string script = "BEGIN IMMEDIATE;";
    script.reserve(static_cast<size_t>(kFolderFiles) * 420);
    for (int i = 0; i < kFolderFiles; ++i) {
        const std::string server = child_name(i);
        script += "INSERT OR REPLACE INTO download_file(task_id, server_path, local_path, status, file_size, "
                  "complete_size, isdir, error_code, add_time, status_changetime, download_url, cmd_type, priority, "
                  "md5, context, server_root_path, batch_id, trans_id, root_trans_id, reserved1, reserved2, reserved3, "
                  "reserved4, reserved5) VALUES(" +
                  std::to_string(10 + i) + ",'" + server + "','/home/u" + server + "',1," + std::to_string(4096 + i) +
                  ",0,0,0,1700000000,NULL,'',1,0,'','','/big','batch','t" + std::to_string(i) +
                  "','tbig',0,NULL,NULL,NULL,'|');";
    }
    script += "INSERT OR REPLACE INTO download_file(task_id, server_path, local_path, status, file_size, isdir, cmd_type, "
              "reserved5) VALUES(1,'/big','/home/u/big',1,0,1,1,'|');COMMIT;";
    return script;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string folder = argc > 1 ? argv[1] : "/tmp/quayforge_download_bench";
    boost::filesystem::create_directories(folder);
    const std::string path = folder + "/transmission.db";
    auto pool = boost::make_shared<FileDownloadTaskDatabasePool>(FileDownloadTaskDatabasePool::KeyProvider());
    if (pool->initialize(path.c_str()) != 0) {
        std::fprintf(stderr, "cannot open %s\n", path.c_str());
        return 1;
    }
    const char* build = std::getenv("CUMBREL_BUILD_DIR");
    Sqlite3Peer peer(path, std::string(build != nullptr ? build : "build") + "/lib/tolmeracumbrel_sqlite_ext");
    const std::string script = insert_script();

    bench::Pair insert("100,000-file folder into tasks and rows", "store", "sqlite3");
    insert.run_costs(
        [&] {
            peer.run("DELETE FROM download_file;");
            return bench::seconds_of([&] {
                const std::vector<TaskCmdPtr> tasks = folder_tasks();
                if (pool->add_download_items(tasks) != 0) std::fprintf(stderr, "store write failed\n");
            });
        },
        [&] {
            peer.run("DELETE FROM download_file;");
            return bench::seconds_of([&] { peer.run(script); });
        });

    peer.run("DELETE FROM download_file WHERE task_id >= " + std::to_string(10 + kReloadRows) + ";");
    const std::string select =
        "SELECT task_id, server_path, local_path, status, file_size, complete_size, isdir, error_code, add_time, "
        "status_changetime, cmd_type, priority, download_url, context, md5, server_root_path, batch_id, trans_id, "
        "root_trans_id, reserved1, reserved2, reserved3, reserved4 , reserved5 FROM download_file order by status "
        "DESC, add_time limit 0," + std::to_string(kReloadRows + 1) + ";";
    bench::Pair reload("reload of 50,000 stored tasks", "store", "sqlite3");
    reload.run(
        [&] {
            std::vector<TaskCmdPtr> items;
            if (pool->select_download_items(items, "0") != 0 || items.size() != kReloadRows + 1u) {
                std::fprintf(stderr, "reload gave %zu tasks\n", items.size());
            }
        },
        [&] { peer.run(select); });
    pool->close();
    boost::system::error_code ignored;
    boost::filesystem::remove_all(folder, ignored);
    return 0;
}
