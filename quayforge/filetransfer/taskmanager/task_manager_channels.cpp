#include <algorithm>

#include <boost/bind/bind.hpp>
#include <boost/thread/lock_guard.hpp>

#include "base/internal_log.h"
#include "base/messageloop/message_loop_manager.h"
#include "base/timer/clock.h"
#include "quayforge/filetransfer/taskmanager/task_manager.h"
#include "quayforge/filetransfer/taskprocessor/task_processor.h"

namespace filetransfer {

using Lock = boost::lock_guard<boost::recursive_mutex>;

namespace {

int fair_share(int concurrent, size_t processors) {
    return concurrent / (processors < 2 ? 1 : static_cast<int>(processors));
}

}  // namespace

BrowserCode TaskManager::get_channel_infomation(int& free, int& concurrent, int& used) {
    free = available_trans_channel_count();
    concurrent = _concurrent_channel_count;
    used = used_channel_count();
    return 0;
}

BrowserCode TaskManager::apply_one_channel(int id, int count) {
    size_t held = 0;
    {
        Lock lock(_channel_mutex);
        auto entry = _cmd_id_to_trans_channel_map.find(id);
        if (entry != _cmd_id_to_trans_channel_map.end()) held = entry->second.size();
    }
    if (held == 0) {
        auto processor = _cmd_id_to_processor_map.find(id);
        if (!BASE_CHECK(processor != _cmd_id_to_processor_map.end() && processor->second)) return 1;
        return assign_one_trans_channel(id);
    }
    if (_expect_task_count > 0 && fair_share(_concurrent_channel_count, _cmd_id_to_processor_map.size()) < count) {
        return 2;
    }
    if (insert_channel_applicant(id, count) != 0) return 2;
    if (check_channel_applicant() == 1) return 2;
    Lock lock(_channel_mutex);
    auto entry = _cmd_id_to_trans_channel_map.find(id);
    return entry != _cmd_id_to_trans_channel_map.end() && entry->second.size() > held ? 0 : 2;
}

BrowserCode TaskManager::insert_channel_applicant(int id, int) {
    if (std::count(_channel_applicants.begin(), _channel_applicants.end(), id) >= 5) return 1;
    _channel_applicants.push_back(id);
    return 0;
}

BrowserCode TaskManager::check_channel_applicant() {
    int free = available_trans_channel_count();
    while (free > 0) {
        if (_channel_applicants.empty()) return 0;
        const int id = _channel_applicants.front();
        _channel_applicants.pop_front();
        bool eligible = _expect_task_count <= 0;
        if (!eligible) {
            Lock lock(_channel_mutex);
            auto entry = _cmd_id_to_trans_channel_map.find(id);
            eligible = entry != _cmd_id_to_trans_channel_map.end() &&
                       static_cast<int>(entry->second.size()) <=
                           fair_share(_concurrent_channel_count, _cmd_id_to_processor_map.size());
        }
        if (eligible && assign_one_trans_channel(id) == 0) --free;
    }
    return 1;
}

BrowserCode TaskManager::assign_one_trans_channel(int id) {
    {
        Lock lock(_channel_mutex);
        if (_cmd_id_to_trans_channel_map.find(id) == _cmd_id_to_trans_channel_map.end()) return 0;
    }
    auto found = _cmd_id_to_processor_map.find(id);
    if (!BASE_CHECK(found != _cmd_id_to_processor_map.end() && found->second)) return 1;
    int channel = -1;
    const BrowserCode ret = found->second->assign_one_trans_channel(&channel);
    if (ret != 0) {
        internal_log(LOG_DETAIL, BASE_LOG_TAGS, "TaskManager::assign_one_trans_channel cmd id = %d assign ret = %d", id,
                     ret);
        return ret;
    }
    Lock lock(_channel_mutex);
    auto& entry = _cmd_id_to_trans_channel_map[id];
    BASE_CHECK(entry.emplace(channel, TransChannelInfo()).second);
    return 0;
}

BrowserCode TaskManager::give_back_one_channel(int id, int channel, int reason) {
    {
        Lock lock(_channel_mutex);
        auto entry = _cmd_id_to_trans_channel_map.find(id);
        if (entry != _cmd_id_to_trans_channel_map.end()) BASE_CHECK(entry->second.erase(channel) == 1);
    }
    if (should_shrink_concurrent_channel_count(reason) && _concurrent_channel_count > 1) {
        --_concurrent_channel_count;
        rectify_concurrent_channel_count();
    }
    check_channel_applicant();
    return 0;
}

bool TaskManager::should_shrink_concurrent_channel_count(int reason) {
    switch (reason) {
        case 5: case 6: case 7: case 28: case 55: case 56: return true;
        default: return false;
    }
}

BrowserCode TaskManager::on_channel_progress(int id, int channel, long long size, int speed) {
    base::messageloop::post_worker_task(
        boost::bind(&TaskManager::on_channel_progress_internal, self(), id, channel, size, speed));
    return 0;
}

BrowserCode TaskManager::on_channel_progress_internal(int id, int channel, long long size, int speed) {
    if (size <= 32767) return 1;
    {
        Lock lock(_channel_mutex);
        auto entry = _cmd_id_to_trans_channel_map.find(id);
        if (entry == _cmd_id_to_trans_channel_map.end()) {
            internal_log(LOG_DETAIL, BASE_LOG_TAGS,
                         "TaskManager::on_channel_progress _cmd_id_to_trans_channel_map cmdid=%d not found", id);
            return 1;
        }
        auto info = entry->second.find(channel);
        if (!BASE_CHECK(info != entry->second.end())) return 1;
        info->second.speed = speed;
        info->second.last_progress_time = base::timer::steady_ms();
    }
    check_trans_snapshot_save();
    return 0;
}

BrowserCode TaskManager::check_trans_snapshot_save() {
    const int64_t now = base::timer::steady_ms();
    if (now - _last_snapshot_time < 3000) return 1;
    _last_snapshot_time = now;
    TransSnapshot snapshot;
    snapshot.time = now;
    const long long threshold = get_low_per_speed_threshold();
    {
        Lock lock(_channel_mutex);
        for (const auto& task : _cmd_id_to_trans_channel_map) {
            for (const auto& channel : task.second) {
                const TransChannelInfo& info = channel.second;
                if (info.speed < 1 || info.last_progress_time < 1) continue;
                if (now - info.last_progress_time > 29999) {
                    ++snapshot.slow_channel_count;
                    continue;
                }
                ++snapshot.channel_count;
                snapshot.total_speed += info.speed;
                if (info.speed <= threshold) ++snapshot.slow_channel_count;
            }
        }
    }
    _trans_snapshots[_trans_snapshot_index] = snapshot;
    _trans_snapshot_index = (_trans_snapshot_index + 1) % 12;
    adjust_concurrent_channel_count();
    return 0;
}

BrowserCode TaskManager::adjust_concurrent_channel_count() {
    const int64_t now = base::timer::steady_ms();
    int k = (_trans_snapshot_index + 10) % 12;
    int peak = 0, slow = 0, channels = 0, up = 0, down = 0, steps = 0, budget = 3;
    while (k != _trans_snapshot_index) {
        const TransSnapshot& older = _trans_snapshots[k];
        const TransSnapshot& newer = _trans_snapshots[(k + 1) % 12];
        if (older.time < 1 || now - older.time > 35999) break;
        peak = std::max(peak, newer.channel_count);
        if (budget > 0) {
            slow += newer.slow_channel_count;
            channels += newer.channel_count;
        } else if (budget == 0 && channels >= 4 && 3 * slow > channels) {
            break;
        }
        if (newer.channel_count > older.channel_count) {
            if (newer.total_speed > older.total_speed + 1024) {
                ++up;
            } else if (older.total_speed > newer.total_speed + 1024) {
                ++down;
            }
        } else if (newer.channel_count == older.channel_count) {
            if (newer.total_speed > older.total_speed + 1024) ++up;
        } else if (older.total_speed > newer.total_speed + 1024) {
            ++up;
        } else if (newer.total_speed > older.total_speed + 1024) {
            ++down;
        }
        k = (k + 11) % 12;
        ++steps;
        --budget;
    }
    if (channels >= 4 && slow >= channels / 3) {
        if (slow >= (2 * channels) / 3 && _concurrent_channel_count >= 2) --_concurrent_channel_count;
    } else if (up >= down) {
        _concurrent_channel_count = std::max(_concurrent_channel_count, peak + 1);
    } else if (steps >= 8 && _concurrent_channel_count >= 2 && peak >= 2) {
        _concurrent_channel_count = std::min(peak - 1, _concurrent_channel_count - 1);
    }
    rectify_concurrent_channel_count();
    if (available_trans_channel_count() > 0 && (!_channel_applicants.empty() || !_cmd_queue_waiting.empty()) &&
        check_channel_applicant() == 0) {
        dispatch_task();
    }
    return 0;
}

BrowserCode TaskManager::try_dispatch_channels() {
    if (check_channel_applicant() == 0) dispatch_task();
    return 0;
}

}  // namespace filetransfer
