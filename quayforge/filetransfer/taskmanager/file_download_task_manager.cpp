#include "quayforge/filetransfer/taskmanager/file_download_task_manager.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include <boost/bind/bind.hpp>
#include <boost/thread/lock_guard.hpp>

#include "base/common_event.h"
#include "base/internal_log.h"
#include "base/platform/system_facts.h"
#include "base/sdk/sdk_kallun.h"
#include "base/timer/clock.h"
#include "base/util/setting_accessors.h"
#include "quayforge/core/utility_access.h"
#include "quayforge/filetransfer/taskcmd/composite_cmd.h"
#include "quayforge/filetransfer/taskcmd/file_download_cmd.h"
#include "quayforge/filetransfer/taskprocessor/task_processor.h"
#include "quayforge/sdk/kernel/lirrap2p_util_manager.h"
#include "quayforge/utility/utility.h"
#include "quayforge/weburl/web_url_manager.h"

namespace filetransfer {

using boost::placeholders::_1;
using boost::placeholders::_2;
using boost::placeholders::_3;
using boost::placeholders::_4;
using ListLock = boost::lock_guard<boost::recursive_mutex>;

namespace {

constexpr const char* kSection = "system_limit";
constexpr long long kBigDownload = 52428800;
constexpr unsigned long long kLargeMemory = 34359738368ull;

template <typename Value>
Value setting(const char* key, Value fallback) {
    base::util::get_app_setting_value_by_key(kSection, key, fallback);
    return fallback;
}

}  // namespace

FileDownloadTaskManager::~FileDownloadTaskManager() = default;

BrowserCode FileDownloadTaskManager::initialize() {
    const BrowserCode code = TaskManager::initialize();
    for (int kind : {FILE_DOWNLOAD_CMD_SELF, FILE_DOWNLOAD_CMD_SHARE, FILE_DOWNLOAD_CMD_REMOTE, FILE_DOWNLOAD_CMD_SYNC,
                     FILE_DOWNLOAD_CMD_BT}) {
        register_cmd_type(kind);
    }
    return code;
}

BrowserCode FileDownloadTaskManager::init_internal_state(CmdChangedCallback on_cmd_changed,
                                                         CmdStatusChangedCallback on_status_changed,
                                                         ProcessorEventCallback on_start,
                                                         ProcessorEventCallback on_progress,
                                                         ProcessorEventCallback on_end,
                                                         GenerateCmdIdCallback generate_cmd_id,
                                                         ParentCheck parent_check) {
    if (parent_check) _parent_check = parent_check;
    const int channels = setting("download_datablock_channel_count_default", 30);
    if (channels >= 1) set_concurrent_channel_count(channels);
    utility::update_p2p_user_param();
    init_smart_task_count_config();
    return TaskManager::init_internal_state(on_cmd_changed, on_status_changed, on_start, on_progress, on_end,
                                            generate_cmd_id);
}

BrowserCode FileDownloadTaskManager::clear_internal_state(bool keep_p2p_user_params) {
    _parent_check.clear();
    TaskManager::clear_internal_state();
    if (!keep_p2p_user_params) clear_p2p_internal_state();
    return 0;
}

BrowserCode FileDownloadTaskManager::clear_p2p_internal_state() {
    auto engine = g_object_lirra_p2p_manager.get();
    if (!engine) return 0;
    engine->lirrap2p_set_param(5, "0");
    engine->lirrap2p_set_param(17, "");
    engine->lirrap2p_set_param(18, "");
    engine->lirrap2p_set_param(19, "");
    engine->lirrap2p_set_param(20, "1");
    engine->lirrap2p_set_param(31, "");
    return 0;
}

BrowserCode FileDownloadTaskManager::init_p2p_internal_state() {
    utility::update_p2p_user_param();
    return 0;
}

BrowserCode FileDownloadTaskManager::get_running_trans_ids(std::vector<std::string>& ids) {
    ListLock lock(_list_mutex);
    for (const TaskCmdPtr& task : _cmd_queue_running.items()) {
        if ((task->get_cmd_type() & kUserDownloadMask) != 0 && task->get_size() != 0) ids.push_back(task->get_trans_id());
    }
    return 0;
}

bool FileDownloadTaskManager::is_big_file_running(long long size) {
    bool found = false;
    has_big_file_task_running(kUserDownloadMask, size, false, found);
    return found;
}

void FileDownloadTaskManager::set_processor_factories(ProcessorFactory p2p, ProcessorFactory bt) {
    _p2p_factory = p2p;
    _bt_factory = bt;
}

BrowserCode FileDownloadTaskManager::on_processor_start(int id, boost::property_tree::ptree& tree) {
    TaskManager::on_processor_start(id, tree);
    return 0;
}

BrowserCode FileDownloadTaskManager::on_processor_progress(int id, boost::property_tree::ptree& tree) {
    TaskManager::on_processor_progress(id, tree);
    return 0;
}

BrowserCode FileDownloadTaskManager::on_processor_complete(int id, int code, boost::property_tree::ptree& tree) {
    TaskManager::on_processor_complete(id, code, tree);
    if (!is_big_file_running(kBigDownload)) base::raise_common_event(1, "");
    return 0;
}

BrowserCode FileDownloadTaskManager::on_total_speed_limit_set(long long limit) {
    _server_download_speed_limit = limit;
    if (auto engine = g_object_lirra_p2p_manager.get()) {
        engine->lirrap2p_set_speed_limit(static_cast<uint32_t>(_total_speed_limit));
    }
    return 0;
}

boost::shared_ptr<TaskProcessor> FileDownloadTaskManager::create_task_processor(TaskCmdPtr cmd) {
    if (!BASE_CHECK(cmd)) return {};
    return create_processor(cmd, cmd->get_cmd_type() == FILE_DOWNLOAD_CMD_BT ? _bt_factory : _p2p_factory);
}

boost::shared_ptr<TaskProcessor> FileDownloadTaskManager::create_processor(const TaskCmdPtr& cmd,
                                                                          const ProcessorFactory& factory) {
    auto download = boost::dynamic_pointer_cast<FileDownloadCmd>(cmd);
    if (!BASE_CHECK(download)) return {};
    if (!factory) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "FileDownloadTaskManager::create_task_processor no processor for kind %d",
                     cmd->get_cmd_type());
        return {};
    }
    auto me = self();
    TransChannelCallback channels;
    channels.channel_information = boost::bind(&TaskManager::get_channel_infomation, me, _1, _2, _3);
    channels.apply = boost::bind(&TaskManager::apply_one_channel, me, _1, _2);
    channels.progress = boost::bind(&TaskManager::on_channel_progress, me, _1, _2, _3, _4);
    channels.give_back = boost::bind(&TaskManager::give_back_one_channel, me, _1, _2, _3);
    channels.speed_limit = boost::bind(&TaskManager::on_total_speed_limit_set, me, _1);
    TaskProcessorCallback events;
    events.start = boost::bind(&TaskManager::on_processor_start, me, _1, _2);
    events.progress = boost::bind(&TaskManager::on_processor_progress, me, _1, _2);
    events.complete = boost::bind(&TaskManager::on_processor_complete, me, _1, _2, _3);
    events.cmd_changed = boost::bind(&TaskManager::on_processor_cmd_status_changed, me, _1);
    boost::shared_ptr<TaskProcessor> processor = factory(channels, events, download);
    if (processor) processor->initialize();
    return processor;
}

BrowserCode FileDownloadTaskManager::add_instant_speed_log() {
    if (!setting("enable_download_speed_statistic", true)) return 0;
    const long long interval = setting("statistic_down_speed_log_interval", static_cast<int64_t>(600000));
    const long long now = base::timer::steady_ms();
    if (!(now - _last_instant_speed_log_time > interval)) return 0;
    bool found = false;
    has_big_file_task_running(kCountedDownloadMask,
                              setting("statistic_down_speed_big_file_size", static_cast<int64_t>(kBigDownload)), true,
                              found);
    if (!found) return 0;
    bool sampled = false;
    utility::is_instant_speed_statistic_enable(sampled);
    if (!sampled) return 0;
    auto table = utility::get_web_url_manager();
    if (!BASE_CHECK(table)) return 5;
    int speed = 0;
    unsigned long count = 0;
    get_total_task_speed(kCountedDownloadMask, speed, count);
    const std::string line = "op=DownloadFiles@#type=instant_speed@#client_ip=" + table->get_client_ip() +
                             "@#speed=" + std::to_string(speed) + "@#is_member=" +
                             std::to_string(table->get_vip_flag()) + "@#task_count=" + std::to_string(count);
    sdk::sdk_kallun_log(LOG_NOTICE, "user_statistic::opstat", line.c_str(), nullptr);
    _last_instant_speed_log_time = now;
    return 0;
}

int FileDownloadTaskManager::get_dispath_task_interval() { return setting("dispatch_download_task_interval", 0); }

int FileDownloadTaskManager::get_min_channel_count() {
    const int minimum = setting(account_membership_type() != 0 ? "download_datablock_member_channel_count_min"
                                            : "download_datablock_channel_count_min",
                                1);
    return minimum + _cmd_queue_running.count(FILE_DOWNLOAD_CMD_SYNC);
}

int FileDownloadTaskManager::get_max_channel_count() {
    return setting(account_membership_type() != 0 ? "download_datablock_member_channel_count_max" : "download_datablock_channel_count_max",
                   20);
}

int FileDownloadTaskManager::get_sync_task_max_count() {
    int maximum = setting("simultaneous_download_sync_task_num", 20);
    const long long big = setting("simultaneous_download_sync_big_file_size", static_cast<int64_t>(4194304));
    const int per_big = setting("simultaneous_download_sync_task_count_per_big_file", 3);
    ListLock lock(_list_mutex);
    for (const TaskCmdPtr& task : _cmd_queue_running.items()) {
        if ((task->get_cmd_type() & FILE_DOWNLOAD_CMD_SYNC) == 0 || task->get_size() <= big) continue;
        if (maximum - per_big > 0) maximum -= per_big;
    }
    return maximum;
}

BrowserCode FileDownloadTaskManager::get_task_count(int* running, int* waiting, int* paused, int* failed) {
    return get_task_cmd_count(31, running, waiting, paused, failed);
}

int FileDownloadTaskManager::get_max_task_cmd_count() { return setting("download_task_cmd_count_max", 10500); }

BrowserCode FileDownloadTaskManager::init_smart_task_count_config() {
    uint64_t total = 0;
    uint64_t free = 0;
    if (base::platform::get_system_memory_info(total, free)) _large_memory = total >= kLargeMemory;
    _smart_task_cap = setting("download_task_cmd_count_max_smart", 30);
    _smart_count_enabled = setting("download_task_cmd_count_enable_smart_count", false);
    _smart_total_weight = setting("download_task_cmd_count_smart_total_weight", 5);
    const struct {
        const char* key;
        const char* fallback;
        long long threshold;
    } weights[] = {
        {"download_task_cmd_count_weight_0m", "0.25", 0},
        {"download_task_cmd_count_weight_512kb", "0.33", 524288},
        {"download_task_cmd_count_weight_4m", "0.5", 4194304},
        {"download_task_cmd_count_weight_20m", "0.66", 20971520},
        {"download_task_cmd_count_weight_100m", "1", 104857600},
    };
    for (const auto& weight : weights) {
        std::string text = weight.fallback;
        base::util::get_app_setting_value_by_key(kSection, weight.key, text, false);
        errno = 0;
        char* end = nullptr;
        const float value = std::strtof(text.c_str(), &end);
        if (end == text.c_str() || errno == ERANGE) {
            internal_log(LOG_ERROR, BASE_LOG_TAGS, "parse weight config error: %s",
                         end == text.c_str() ? "no number" : "out of range");
            _smart_count_enabled = false;
            return 1;
        }
        _weights[weight.threshold] = static_cast<double>(value);
    }
    return 0;
}

double FileDownloadTaskManager::get_file_weight(long long size) const {
    auto above = _weights.upper_bound(size);
    if (above == _weights.begin()) return 1.0;
    return std::prev(above)->second;
}

bool FileDownloadTaskManager::is_over_weight_limit(double weight) const {
    double limit = static_cast<double>(_smart_total_weight);
    if (_large_memory) limit /= static_cast<double>(0.8f);
    return static_cast<long long>(weight * 100) > static_cast<long long>(limit * 100);
}

int FileDownloadTaskManager::calculate_smart_max_task_count() {
    if (!_smart_count_enabled) return 0;
    if (account_membership_type() != 2 && !account_parallel_download_privilege()) return 0;
    ListLock lock(_list_mutex);
    int n = 0;
    double sum = 0.0;
    bool over = false;
    for (const TaskCmdQueue* queue : {&_cmd_queue_running, &_cmd_queue_waiting}) {
        for (const TaskCmdPtr& task : queue->items()) {
            if ((task->get_cmd_type() & kUserDownloadMask) == 0) continue;
            sum += get_file_weight(task->get_size());
            if (is_over_weight_limit(sum)) {
                over = true;
                break;
            }
            ++n;
        }
        if (over) break;
    }
    return (_smart_task_cap > 0 && _smart_task_cap < n) ? _smart_task_cap : n;
}

int FileDownloadTaskManager::account_membership_type() { return utility::get_membership_type(); }

bool FileDownloadTaskManager::account_parallel_download_privilege() {
    return utility::get_enterprise_parallel_download_privilege() != 0;
}

BrowserCode FileDownloadTaskManager::check_need_parent_task(boost::shared_ptr<CompositeCmd> dir,
                                                           const std::string& root_path, bool is_share, bool& need) {
    need = false;
    if (dir && dir->is_complete() && _parent_check) _parent_check(is_share, root_path, need);
    return 0;
}

}  // namespace filetransfer
