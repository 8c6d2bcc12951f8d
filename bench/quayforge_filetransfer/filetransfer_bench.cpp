// 100,000 download tasks through the task lists: push into the waiting list, 1,000 moves to
// the top, pause all, and a restore from SQLite merged into the lists; each against a plain
// baseline (std::set by priority and id, std::map and std::multimap id and key indexes,
// SQLite's C API into structs). Then the upload store's reload of 100,000 stored tasks
// against one running sqlite3 program running the same statement. Rounds alternate, medians
// are printed with their ratio (ours / baseline).
//
//   quayforge_filetransfer_bench [data folder]   (default /tmp/quayforge_filetransfer_bench)
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>

#include "bench/database/bench_clock.h"
#include "bench/quayforge_filelist/sqlite3_peer.h"
#include "quayforge/filetransfer/taskcache/file_upload_task_database.h"
#include "quayforge/filetransfer/taskcache/file_upload_task_database_pool.h"
#include "quayforge/filetransfer/taskcmd/file_download_cmd.h"
#include "quayforge/filetransfer/taskcmd/file_upload_cmd.h"
#include "quayforge/filetransfer/taskmanager/file_download_task_manager.h"

using namespace filetransfer;

namespace {

constexpr int kTasks = 100000;
constexpr int kTops = 1000;
constexpr int kRounds = 7;

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// ---- the baseline: the same indexes written with plain containers ----
struct PlainTask {
    uint32_t id;
    int32_t priority;
    int32_t kind;
    int64_t size;
    std::string key;
    int32_t status;
};

struct PlainLess {
    bool operator()(const PlainTask* a, const PlainTask* b) const {
        if (a->priority != b->priority) return a->priority > b->priority;
        return a->id < b->id;
    }
};

struct PlainList {
    std::set<PlainTask*, PlainLess> order;
    std::map<uint32_t, std::set<PlainTask*, PlainLess>::iterator> by_id;
    std::multimap<std::string, std::set<PlainTask*, PlainLess>::iterator> by_key;
    std::map<int32_t, int32_t> counts;
    std::map<int32_t, int64_t> sizes;

    bool push(PlainTask* task) {
        if (by_id.count(task->id) || by_key.count(task->key)) return false;
        auto at = order.insert(task).first;
        by_id.emplace(task->id, at);
        by_key.emplace(task->key, at);
        counts[task->kind] += 1;
        sizes[task->kind] += task->size;
        return true;
    }
    PlainTask* take(uint32_t id) {
        auto found = by_id.find(id);
        if (found == by_id.end()) return nullptr;
        PlainTask* task = *found->second;
        order.erase(found->second);
        by_id.erase(found);
        by_key.erase(task->key);
        counts[task->kind] -= 1;
        sizes[task->kind] -= task->size;
        return task;
    }
};

std::vector<PlainTask> plain_tasks() {
    std::vector<PlainTask> tasks(kTasks);
    for (int i = 0; i < kTasks; ++i) {
        const std::string path = "/d/folder/file-" + std::to_string(i) + ".bin";
        tasks[i] = {static_cast<uint32_t>(i + 1), 0, 1, 1000 + i, path + "|/home/u/downloads" + path + "|0", 1};
    }
    return tasks;
}

std::vector<TaskCmdPtr> our_tasks() {
    std::vector<TaskCmdPtr> tasks;
    tasks.reserve(kTasks);
    for (int i = 0; i < kTasks; ++i) {
        const std::string path = "/d/folder/file-" + std::to_string(i) + ".bin";
        tasks.push_back(boost::make_shared<FileDownloadCmd>(i + 1, false, path, "/home/u/downloads" + path, "", 1000 + i,
                                                            1, "", path, "", "0", -1));
    }
    return tasks;
}

// The manager with its lists opened and nothing dispatched (no loops run here).
class BenchManager : public FileDownloadTaskManager {
public:
    TaskCmdQueue& waiting() { return _cmd_queue_waiting; }
};

struct Timings {
    std::vector<double> ours, plain;
    void add(double o, double p) {
        ours.push_back(o);
        plain.push_back(p);
    }
    static double median(std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    }
    void print(const char* what) const {
        const double o = median(ours), p = median(plain);
        std::printf("%-40s ours %8.2f ms  baseline %8.2f ms  ratio %.2fx\n", what, o * 1000, p * 1000, o / p);
    }
};

// ---- one round of the list workloads, ours then the baseline ----
void list_round(Timings& push, Timings& top, Timings& pause) {
    const auto tasks = our_tasks();
    auto manager = boost::make_shared<BenchManager>();
    manager->initialize();
    auto incoming = boost::make_shared<TaskCmdQueue>(make_task_cmd_queue());
    for (int kind : {1, 2, 4, 8, 16}) incoming->register_cmd_type(kind);
    manager->enable_dispatch_task(false);

    // The generator's batch is built before the manager sees it.
    for (const auto& task : tasks) incoming->push(task);
    auto start = Clock::now();
    manager->merge_task_cmd(incoming);
    const double ours_push = seconds_since(start);
    start = Clock::now();
    for (int i = 0; i < kTops; ++i) manager->top_task(static_cast<unsigned>(kTasks - i * 97));
    const double ours_top = seconds_since(start);
    start = Clock::now();
    manager->pause_all_task(31);
    const double ours_pause = seconds_since(start);
    manager->delete_all_task(31);

    auto plain = plain_tasks();
    PlainList waiting, paused, all;
    start = Clock::now();
    for (auto& task : plain) {
        waiting.push(&task);
        all.push(&task);
    }
    const double plain_push = seconds_since(start);
    start = Clock::now();
    for (int i = 0; i < kTops; ++i) {
        PlainTask* task = waiting.take(static_cast<uint32_t>(kTasks - i * 97));
        if (!task) continue;
        const int32_t biggest = waiting.order.empty() ? 0 : (*waiting.order.begin())->priority;
        if (biggest >= task->priority) task->priority = biggest + 1;
        waiting.push(task);
        task->status = 1;
    }
    const double plain_top = seconds_since(start);
    start = Clock::now();
    std::vector<PlainTask*> moving(waiting.order.begin(), waiting.order.end());
    waiting = PlainList();
    for (PlainTask* task : moving) {
        paused.push(task);
        task->status = 3;
    }
    const double plain_pause = seconds_since(start);

    push.add(ours_push, plain_push);
    top.add(ours_top, plain_top);
    pause.add(ours_pause, plain_pause);
}

// ---- restore: stored rows read from SQLite and merged into the lists ----
const char* const kReload =
    "SELECT task_id, server_path, local_path, status, file_size, complete_size, isdir, error_code, add_time, "
    "status_changetime, commit_type, cmd_type, priority, sequence, target_path, local_root_path, batch_id, trans_id, "
    "root_trans_id, reserved1 FROM upload_file order by status DESC, add_time limit 0,100000";

void fill_store(const std::string& path) {
    std::remove(path.c_str());
    FileUploadTaskDatabasePool pool{FileUploadTaskDatabasePool::KeyProvider()};
    pool.initialize(path.c_str());
    std::vector<UploadTaskRow> rows;
    for (int i = 0; i < kTasks; ++i) {
        UploadTaskRow row;
        row.task_id = i + 1;
        row.server_path = "/apps/folder/file-" + std::to_string(i) + ".bin";
        row.local_path = "/home/u/folder/file-" + std::to_string(i) + ".bin";
        row.status = i % 3 == 0 ? 3 : 1;
        row.file_size = 1000 + i;
        row.cmd_type = 1;
        row.local_root_path = row.local_path;
        row.trans_id = "t-" + std::to_string(i);
        rows.push_back(row);
    }
    pool.add_upload_rows(rows);
    pool.close();
}

void restore_round(const std::string& path, Timings& restore, Timings& reload, Sqlite3Peer& peer) {
    // Ours: the store's reader, then the restored tasks merged into the manager's lists.
    auto start = Clock::now();
    FileUploadTaskDatabase database;
    database.initialize(path.c_str(), nullptr, 0);
    std::vector<TaskCmdPtr> items;
    database.select_upload_items(items, "0");
    const double ours_read = seconds_since(start);
    auto manager = boost::make_shared<BenchManager>();
    manager->initialize();
    manager->enable_dispatch_task(false);
    TaskCmdQueue waiting = make_task_cmd_queue(), paused = make_task_cmd_queue(), failed = make_task_cmd_queue(),
                 all = make_task_cmd_queue();
    for (TaskCmdQueue* q : {&waiting, &paused, &failed, &all}) {
        for (int kind : {1, 2, 4, 8, 16}) q->register_cmd_type(kind);
    }
    for (const auto& task : items) (task->get_status() == 3 ? paused : waiting).push(task);
    manager->add_history_task_cmd(std::move(waiting), std::move(paused), std::move(failed), std::move(all));
    const double ours_restore = seconds_since(start);
    database.close();
    manager->delete_all_task(31);

    // Baseline: SQLite's C API into structs, then the plain lists.
    start = Clock::now();
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, kReload, -1, &statement, nullptr);
    std::vector<PlainTask> plain;
    plain.reserve(kTasks);
    // Every column of the statement into a struct, as the store's reader takes them.
    struct Row {
        int64_t id, size, complete, add_time, commit, priority, sequence;
        int status, is_dir, error, kind;
        std::string server, local, target, root, batch, trans, root_trans, cache;
    };
    auto text = [&](int column) {
        const unsigned char* value = sqlite3_column_text(statement, column);
        return value ? std::string(reinterpret_cast<const char*>(value)) : std::string();
    };
    std::vector<Row> rows;
    rows.reserve(kTasks);
    while (sqlite3_step(statement) == SQLITE_ROW) {
        Row row;
        row.id = sqlite3_column_int64(statement, 0);
        row.server = text(1);
        row.local = text(2);
        row.status = sqlite3_column_int(statement, 3);
        row.size = sqlite3_column_int64(statement, 4);
        row.complete = sqlite3_column_int64(statement, 5);
        row.is_dir = sqlite3_column_int(statement, 6);
        row.error = sqlite3_column_int(statement, 7);
        row.add_time = sqlite3_column_int64(statement, 8);
        row.commit = sqlite3_column_int64(statement, 10);
        row.kind = sqlite3_column_int(statement, 11);
        row.priority = sqlite3_column_int64(statement, 12);
        row.sequence = sqlite3_column_int64(statement, 13);
        row.target = text(14);
        row.root = text(15);
        row.batch = text(16);
        row.trans = text(17);
        row.root_trans = text(18);
        row.cache = text(19);
        rows.push_back(std::move(row));
    }
    for (const Row& row : rows) {
        PlainTask task;
        task.id = static_cast<uint32_t>(row.id);
        task.status = row.status;
        task.size = row.size;
        task.kind = row.kind;
        task.priority = static_cast<int32_t>(row.priority);
        task.key = row.server + "|" + row.local + "|0";
        plain.push_back(task);
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    PlainList plain_waiting, plain_paused, plain_all;
    for (auto& task : plain) {
        (task.status == 3 ? plain_paused : plain_waiting).push(&task);
        plain_all.push(&task);
    }
    const double plain_restore = seconds_since(start);
    restore.add(ours_restore, plain_restore);

    // The store's reload alone against the sqlite3 program running the same statement.
    start = Clock::now();
    peer.run(std::string(kReload) + ";");
    const double program = seconds_since(start);
    reload.add(ours_read, program);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string folder = argc > 1 ? argv[1] : "/tmp/quayforge_filetransfer_bench";
    std::system(("mkdir -p " + folder).c_str());
    const std::string path = folder + "/transmission.db";
    fill_store(path);
    // The upload tables need none of the kernel's collations; its extension is loaded as the
    // kernel's connections have it.
    const char* build = std::getenv("CUMBREL_BUILD_DIR");
    Sqlite3Peer peer(path, std::string(build != nullptr ? build : "build") + "/lib/tolmeracumbrel_sqlite_ext");
    Timings push, top, pause, restore, reload;
    for (int round = 0; round < kRounds; ++round) {
        list_round(push, top, pause);
        restore_round(path, restore, reload, peer);
    }
    std::printf("%d download tasks, %d rounds, medians\n", kTasks, kRounds);
    push.print("push into the waiting list");
    top.print("1,000 moves to the top");
    pause.print("pause all");
    restore.print("restore (SQLite rows merged into lists)");
    reload.print("upload store reload vs sqlite3 program");
    return 0;
}
