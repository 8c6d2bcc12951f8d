#include "tests/quayforge_filetransfer/manager_fixture.h"

#include <future>

#include <boost/bind/bind.hpp>
#include <boost/make_shared.hpp>

#include "base/messageloop/message_loop_manager.h"
#include "base/timer/clock.h"

namespace filetransfer_test {

using namespace filetransfer;

namespace {

std::shared_ptr<MemorySettings>& settings_slot() {
    static std::shared_ptr<MemorySettings> slot;
    return slot;
}

base::util::SettingStores memory_stores() {
    base::util::SettingStores stores;
    stores.app = settings_slot();
    return stores;
}

}  // namespace

int MemorySettings::get_string(const std::string& section, const std::string& key, std::string& value) {
    std::lock_guard<std::mutex> lock(_mutex);
    auto found = _values.find({section, key});
    if (found == _values.end()) return 1;
    value = found->second;
    return 0;
}

int MemorySettings::set_string(const std::string& section, const std::string& key, const std::string& value) {
    std::lock_guard<std::mutex> lock(_mutex);
    _values[{section, key}] = value;
    return 0;
}

ScriptedProcessor::ScriptedProcessor(const TaskProcessorCallback& callback,
                                     boost::shared_ptr<FileDownloadCmd> task, std::vector<std::string>* journal,
                                     std::mutex* journal_mutex)
    : TaskProcessor(callback), _task(std::move(task)), _journal(journal), _journal_mutex(journal_mutex) {}

void ScriptedProcessor::note(const std::string& line) {
    std::lock_guard<std::mutex> lock(*_journal_mutex);
    _journal->push_back(line + " " + std::to_string(_task->get_cmd_id()));
}

BrowserCode ScriptedProcessor::start() {
    note("start");
    return 0;
}

BrowserCode ScriptedProcessor::refresh_url() {
    note("refresh_url");
    return 0;
}

BrowserCode ScriptedProcessor::get_task_data(boost::property_tree::ptree& tree) {
    tree.put("id", std::to_string(_task->get_cmd_id()));
    tree.put("finish_size", std::to_string(_task->get_finish_size()));
    return 0;
}

BrowserCode ScriptedProcessor::on_rate_changed(bool is_calc, int rate) {
    _task->set_is_calc(is_calc);
    _task->set_rate(rate);
    return 0;
}

BrowserCode ScriptedProcessor::end_later(const char* what, int code) {
    note(what);
    finish(code);
    return 0;
}

void ScriptedProcessor::finish(int code) {
    auto me = boost::static_pointer_cast<ScriptedProcessor>(shared_from_this());
    base::messageloop::post_worker_task([me, code] {
        boost::property_tree::ptree meta;
        meta.put("code", std::to_string(code));
        me->on_processor_complete(me->get_cmd_id(), code, meta);
    });
}

void ScriptedProcessor::report_start() {
    auto me = boost::static_pointer_cast<ScriptedProcessor>(shared_from_this());
    base::messageloop::post_worker_task([me] {
        boost::property_tree::ptree tree;
        me->get_task_data(tree);
        me->on_processor_start(me->get_cmd_id(), tree);
    });
}

void ScriptedProcessor::report_progress(int64_t finished) {
    auto me = boost::static_pointer_cast<ScriptedProcessor>(shared_from_this());
    base::messageloop::post_worker_task(
        [me, finished] { me->on_processor_progress(me->get_cmd_id(), false, finished, 0, 100); });
}

void ManagerFixture::SetUp() {
    LoopFixture::SetUp();
    settings_slot() = std::make_shared<MemorySettings>();
    base::util::set_setting_store_source(&memory_stores);
    _clock = std::make_shared<base::timer::ManualClock>();
    base::timer::set_clock(_clock);
    _manager = boost::make_shared<TestDownloadManager>();
    ASSERT_EQ(_manager->initialize(), 0);
    auto factory = [this](const TransChannelCallback&, const TaskProcessorCallback& events,
                          const boost::shared_ptr<FileDownloadCmd>& task) -> boost::shared_ptr<TaskProcessor> {
        if (!_make_processors) return {};
        auto made = boost::make_shared<ScriptedProcessor>(events, task, &_journal, &_journal_mutex);
        std::lock_guard<std::mutex> lock(_mutex);
        _processors[task->get_cmd_id()] = made;
        return made;
    };
    _manager->set_processor_factories(factory, factory);
}

void ManagerFixture::TearDown() {
    if (_manager) {
        _manager->clear_internal_state(true);
        settle();
        // Ended processors keep themselves for a second (their delayed release): let it pass.
        _clock->advance(2000);
        settle();
    }
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _processors.clear();
    }
    _manager.reset();
    base::timer::set_clock(nullptr);
    base::util::set_setting_store_source(nullptr);
    settings_slot().reset();
    LoopFixture::TearDown();
}

void ManagerFixture::on_worker(const std::function<void()>& job) {
    std::promise<void> done;
    base::messageloop::post_worker_task([&] {
        job();
        done.set_value();
    });
    done.get_future().wait();
    settle();
}

void ManagerFixture::settle() {
    // Dispatch posts itself and completions post dispatch: a few rounds reach the end.
    for (int round = 0; round < 4; ++round) {
        std::promise<void> done;
        base::messageloop::post_worker_task([&] { done.set_value(); });
        done.get_future().wait();
    }
}

void ManagerFixture::set(const std::string& key, const std::string& value) {
    settings_slot()->set_string("system_limit", key, value);
}

void ManagerFixture::set_in(const std::string& section, const std::string& key, const std::string& value) {
    settings_slot()->set_string(section, key, value);
}

void ManagerFixture::open_state() {
    _manager->init_internal_state(
        [this](int kinds) {
            std::lock_guard<std::mutex> lock(_mutex);
            _changed_kinds.push_back(kinds);
        },
        [this](const TaskManager::TaskList& tasks, FileTransTaskType state) {
            Report report{{}, state};
            for (const auto& task : tasks) report.ids.push_back(task->get_cmd_id());
            std::lock_guard<std::mutex> lock(_mutex);
            _reports.push_back(report);
        },
        [this](const boost::property_tree::ptree& batch) {
            std::lock_guard<std::mutex> lock(_mutex);
            _batches.push_back(batch);
        },
        [this](const boost::property_tree::ptree& batch) {
            std::lock_guard<std::mutex> lock(_mutex);
            _batches.push_back(batch);
        },
        [this](const boost::property_tree::ptree& batch) {
            std::lock_guard<std::mutex> lock(_mutex);
            _batches.push_back(batch);
        },
        [this] { return _next_dir_id++; }, {});
    settle();
}

void ManagerFixture::add(const std::vector<TaskCmdPtr>& tasks) {
    auto queue = boost::make_shared<TaskCmdQueue>(make_task_cmd_queue());
    for (int kind : {1, 2, 4, 8, 16}) queue->register_cmd_type(kind);
    for (const auto& task : tasks) queue->push(task);
    on_worker([&] { _manager->merge_task_cmd(queue); });
}

boost::shared_ptr<ScriptedProcessor> ManagerFixture::processor(uint32_t id) {
    std::lock_guard<std::mutex> lock(_mutex);
    auto found = _processors.find(id);
    return found == _processors.end() ? boost::shared_ptr<ScriptedProcessor>() : found->second;
}

std::vector<uint32_t> ManagerFixture::ids_in(int state) {
    std::vector<uint32_t> ids;
    on_worker([&] {
        boost::property_tree::ptree page;
        int total = 0;
        unsigned int returned = 0;
        switch (state) {
            case 1: _manager->get_waiting_tasks(31, 0, 0, page, &total, returned); break;
            case 2: _manager->get_running_tasks(31, 0, 0, page, &total, returned); break;
            case 3: _manager->get_paused_tasks(31, 0, 0, page, &total, returned); break;
            default: _manager->get_fail_tasks(31, 0, 0, page, &total, returned); break;
        }
        for (const auto& child : page) ids.push_back(child.second.get<uint32_t>("id"));
    });
    return ids;
}

std::vector<std::string> ManagerFixture::journal() {
    std::lock_guard<std::mutex> lock(_journal_mutex);
    return _journal;
}

}  // namespace filetransfer_test
