// Runs the base runtime once through: the six loops, host log lines and telemetry lines,
// a one-shot and a repeating timer, a common event with a subscriber, and the exit.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <mutex>
#include <string>

#include <boost/make_shared.hpp>
#include <boost/property_tree/ptree.hpp>

#include "base/common_event.h"
#include "base/exit_manager.h"
#include "base/internal_log.h"
#include "base/kernel_teardown.h"
#include "base/messageloop/message_loop_manager.h"
#include "base/notify_center.h"
#include "base/qlm/library_manager.h"
#include "base/timer/async_timer.h"
#include "standins/kallunagent/kallun_agent.h"

namespace {

std::mutex g_print_mutex;
std::promise<int> g_exit_finished;
std::promise<void> g_event_heard;

void say(const std::string& line) {
    std::lock_guard<std::mutex> lock(g_print_mutex);
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

void host_log(LogClass level, const char* text) {
    say("host log    [" + std::to_string(level) + "] " + text);
}

void host_event(int type, const char* text, int length) {
    say("host event  type " + std::to_string(type) + ", " + std::to_string(length) + " bytes: " +
        std::string(text, static_cast<std::size_t>(length)));
    g_event_heard.set_value();
}

void exit_finished(int value) {
    say("exit finished with " + std::to_string(value));
    g_exit_finished.set_value(value);
}

struct EventListener : base::NotifyCenter {
    BrowserCode event_raise(int type, const boost::property_tree::ptree& content) override {
        say("subscriber  event " + std::to_string(type) + ", path=" + content.get<std::string>("path", ""));
        return 0;
    }
};

// Where the telemetry agent writes: the caller's choice, else a fresh temporary file.
std::string agent_file() {
    const char* chosen = std::getenv(KALLUN_AGENT_LOG_FILE_ENV);
    if (chosen != nullptr && chosen[0] != '\0') {
        return chosen;
    }
    char folder[] = "/tmp/runtime_demo.XXXXXX";
    const std::string path = std::string(mkdtemp(folder) != nullptr ? folder : "/tmp") + "/kallunagent.log";
    ::setenv(KALLUN_AGENT_LOG_FILE_ENV, path.c_str(), 1);
    return path;
}

}  // namespace

// What the kernel's teardown does with the parts that exist here, on the exit thread.
extern "C" int quayforge_global_uninit_internal(void) {
    say("teardown    running on the exit thread");
    set_internal_log_callback(nullptr);
    g_object_library_manager.uninitialize();
    base::messageloop::uninitialize();
    exit_finished(1);
    return 0;
}

int main() {
    const std::string telemetry_file = agent_file();
    if (!base::messageloop::initialize()) {
        say("the message loops did not start");
        return 1;
    }
    say("loops       six message loops running");
    if (g_object_library_manager.initialize() != 0) {
        say("the library manager did not start");
    }
    set_internal_log_callback(&host_log);
    (void)print_log_callback("a line for the host, delivered on the worker loop");
    internal_log(LOG_NOTICE, BASE_LOG_TAGS, "runtime_demo a line for the telemetry agent");

    auto listener = boost::make_shared<EventListener>();
    base::NotifyCenter::register_event(base::NOTIFY_EVENT_RAISE, listener);
    base::set_common_event_callback(&host_event);

    const auto worker = base::messageloop::message_loop_manager()->get_worker_ios();
    auto once = boost::make_shared<base::timer::AsyncTimer>(*worker);
    auto repeating = boost::make_shared<base::timer::AsyncTimer>(*worker);
    std::promise<void> timers_done;
    std::promise<void> once_done;
    std::atomic<int> ticks{0};
    (void)once->start(20, false, [&] {
        say("timer       one-shot fired after 20 ms");
        once_done.set_value();
    });
    (void)repeating->start(5, true, [&] {
        say("timer       repeating tick " + std::to_string(++ticks));
        if (ticks == 3) {
            (void)repeating->cancel();
            timers_done.set_value();
        }
    });
    timers_done.get_future().wait();
    once_done.get_future().wait();

    const bool raised = base::raise_common_event(12, "{\"path\":\"/media/usb\"}");
    say(std::string("raise       common event 12 ") + (raised ? "queued for the host" : "not queued"));
    // Events still queued when the exit begins never reach the host: let this one arrive.
    if (raised) {
        g_event_heard.get_future().wait();
    }

    say("exit        asking the exit manager twice");
    base::ExitManager::get_instance()->exit();
    base::ExitManager::get_instance()->exit();
    const int finished = g_exit_finished.get_future().get();
    base::NotifyCenter::unregister(base::NOTIFY_EVENT_RAISE, listener);
    internal_log(LOG_ERROR, BASE_LOG_TAGS, "runtime_demo this line is dropped: the exit began");

    say("telemetry   lines recorded in " + telemetry_file + ":");
    std::ifstream recorded(telemetry_file);
    std::string line;
    while (std::getline(recorded, line)) {
        say("  " + line);
    }
    return finished == 1 ? 0 : 1;
}
