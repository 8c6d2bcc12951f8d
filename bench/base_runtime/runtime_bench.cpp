// Message-loop posting against a bare asio io_context run by one thread, and a telemetry
// log line through internal_log against the agent's own function called directly; the
// ratios are printed after the table.
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/bind/bind.hpp>

#include "base/internal_log.h"
#include "base/messageloop/message_loop_manager.h"
#include "base/platform/platform_library.h"
#include "base/qlm/library_manager.h"
#include "standins/kallunagent/kallun_agent.h"

namespace {

constexpr int kJobs = 100000;
std::atomic<int> g_done{0};

void job(int) { g_done.fetch_add(1, std::memory_order_relaxed); }

void wait_for(int count) {
    while (g_done.load(std::memory_order_relaxed) < count) {
        std::this_thread::yield();
    }
}

void BM_Post_Ours(benchmark::State& state) {
    base::messageloop::initialize();
    for (auto _ : state) {
        g_done = 0;
        for (int i = 0; i < kJobs; ++i) {
            base::messageloop::post_worker_task(boost::bind(&job, i));
        }
        wait_for(kJobs);
    }
    base::messageloop::uninitialize();
    state.SetItemsProcessed(state.iterations() * kJobs);
}

void BM_Post_Asio(benchmark::State& state) {
    boost::asio::io_context context(1);
    auto work = boost::asio::make_work_guard(context);
    std::thread runner([&] { context.run(); });
    for (auto _ : state) {
        g_done = 0;
        for (int i = 0; i < kJobs; ++i) {
            boost::asio::post(context, boost::bind(&job, i));
        }
        wait_for(kJobs);
    }
    work.reset();
    runner.join();
    state.SetItemsProcessed(state.iterations() * kJobs);
}

std::string g_agent_file;

void BM_LogLine_Ours(benchmark::State& state) {
    (void)g_object_library_manager.initialize();
    for (auto _ : state) {
        internal_log(LOG_NOTICE, BASE_LOG_TAGS, "bench line %d of %s", 7, "telemetry");
    }
    g_object_library_manager.uninitialize();
    state.SetItemsProcessed(state.iterations());
}

void BM_LogLine_AgentDirect(benchmark::State& state) {
    const std::string path = base::platform::get_current_librray_path() + "libkallunagent.so";
    void* agent = dlopen(path.c_str(), RTLD_LAZY);
    auto log = reinterpret_cast<KallunAgentLogFunction>(agent ? dlsym(agent, KALLUN_AGENT_LOG_SYMBOL) : nullptr);
    auto logid = reinterpret_cast<KallunAgentRandomLogidFunction>(agent ? dlsym(agent, KALLUN_AGENT_RANDOM_LOGID_SYMBOL)
                                                                        : nullptr);
    if (log == nullptr || logid == nullptr) {
        state.SkipWithError("telemetry agent not found beside the benchmark");
        return;
    }
    for (auto _ : state) {
        char line[2048];
        std::snprintf(line, sizeof line, "bench line %d of %s", 7, "telemetry");
        char id[32];
        std::snprintf(id, sizeof id, "%lld", logid());
        log(LOG_NOTICE, "client_running:trace;quayforge", line, id);
    }
    dlclose(agent);
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_Post_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Post_Asio)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LogLine_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LogLine_AgentDirect)->Unit(benchmark::kMicrosecond);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            if (run.run_type == Run::RT_Iteration) {
                seconds[run.benchmark_name()] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> seconds;
};

void print_ratio(const RatioReporter& r, const char* label, const char* ours, const char* peer, const char* what) {
    const auto a = r.seconds.find(ours);
    const auto b = r.seconds.find(peer);
    if (a == r.seconds.end() || b == r.seconds.end() || a->second <= 0) {
        return;
    }
    std::printf("%-40s %.3f (throughput of ours / %s)\n", label, b->second / a->second, what);
}

}  // namespace

int main(int argc, char** argv) {
    // The agent writes into a throw-away file of its own.
    char folder[] = "/tmp/runtime_bench.XXXXXX";
    if (mkdtemp(folder) != nullptr) {
        g_agent_file = std::string(folder) + "/agent.log";
        ::setenv(KALLUN_AGENT_LOG_FILE_ENV, g_agent_file.c_str(), 1);
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n");
    print_ratio(reporter, "post 100k jobs to a loop and run them", "BM_Post_Ours/real_time", "BM_Post_Asio/real_time", "bare asio");
    print_ratio(reporter, "one telemetry log line", "BM_LogLine_Ours", "BM_LogLine_AgentDirect", "agent called directly");
    benchmark::Shutdown();
    if (!g_agent_file.empty()) {
        std::remove(g_agent_file.c_str());
        rmdir(folder);
    }
    return 0;
}
