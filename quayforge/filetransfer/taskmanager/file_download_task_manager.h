#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

#include "quayforge/filetransfer/taskmanager/task_manager.h"
#include "quayforge/filetransfer/taskmanager/task_processor_callback.h"
#include "quayforge/filetransfer/taskmanager/trans_channel_callback.h"

namespace filetransfer {

class FileDownloadCmd;

// The task manager of downloads: limits from the "system_limit" settings and membership,
// one processor per running download, the engine's speed limit and user parameters.
// Lives on the worker loop like its base.
class FileDownloadTaskManager : public TaskManager {
public:
    using ParentCheck = boost::function<int(bool, const std::string&, bool&)>;
    // Makes the processor of one download; the peer-assisted and BitTorrent processors
    // register theirs here.
    using ProcessorFactory = boost::function<boost::shared_ptr<TaskProcessor>(
        const TransChannelCallback&, const TaskProcessorCallback&, const boost::shared_ptr<FileDownloadCmd>&)>;

    FileDownloadTaskManager() = default;
    ~FileDownloadTaskManager() override;

    BrowserCode initialize();
    BrowserCode init_internal_state(CmdChangedCallback on_cmd_changed, CmdStatusChangedCallback on_status_changed,
                                    ProcessorEventCallback on_start, ProcessorEventCallback on_progress,
                                    ProcessorEventCallback on_end, GenerateCmdIdCallback generate_cmd_id,
                                    ParentCheck parent_check);
    BrowserCode clear_internal_state(bool keep_p2p_user_params);
    BrowserCode clear_p2p_internal_state();
    BrowserCode init_p2p_internal_state();
    BrowserCode get_running_trans_ids(std::vector<std::string>& ids);
    bool is_big_file_running(long long size);
    void set_processor_factories(ProcessorFactory p2p, ProcessorFactory bt);

    BrowserCode on_processor_start(int id, boost::property_tree::ptree& tree) override;
    BrowserCode on_processor_progress(int id, boost::property_tree::ptree& tree) override;
    BrowserCode on_processor_complete(int id, int code, boost::property_tree::ptree& tree) override;
    BrowserCode on_total_speed_limit_set(long long limit) override;
    boost::shared_ptr<TaskProcessor> create_task_processor(TaskCmdPtr cmd) override;
    long long get_low_per_speed_threshold() override { return 10240; }
    BrowserCode add_instant_speed_log() override;
    int get_dispath_task_interval() override;
    int get_min_channel_count() override;
    int get_max_channel_count() override;
    int get_non_sync_cmd_task_type() override { return kUserDownloadMask; }
    int get_sync_cmd_task_type() override { return FILE_DOWNLOAD_CMD_SYNC; }
    int get_sync_task_max_count() override;
    BrowserCode get_task_count(int* running, int* waiting, int* paused, int* failed) override;
    int get_max_task_cmd_count() override;
    int calculate_smart_max_task_count() override;
    BrowserCode check_need_parent_task(boost::shared_ptr<CompositeCmd> dir, const std::string& root_path,
                                       bool is_share, bool& need) override;

    BrowserCode init_smart_task_count_config();
    double get_file_weight(long long size) const;
    bool is_over_weight_limit(double weight) const;

protected:
    // Account facts the smart count depends on.
    virtual int account_membership_type();
    virtual bool account_parallel_download_privilege();

private:
    boost::shared_ptr<TaskProcessor> create_processor(const TaskCmdPtr& cmd, const ProcessorFactory& factory);

    ParentCheck _parent_check;
    bool _smart_count_enabled = false;
    int _smart_task_cap = 30;
    int _smart_total_weight = 5;
    bool _large_memory = false;
    std::map<long long, double> _weights;
    ProcessorFactory _p2p_factory;
    ProcessorFactory _bt_factory;
};

}  // namespace filetransfer
