// Every method of every interface, called across two processes: the arguments reach the far
// side unchanged, the reply comes back to the call that asked for it, callbacks arrive, and a
// closed pipe is noticed by both sides.
#include <gtest/gtest.h>

#include <map>
#include <mutex>

#include "platform/ipc/receiver.h"
#include "platform/ipc/remote.h"
#include "pluginsystem/solution/mojom/ai_engine_mojom_test_support.h"
#include "pluginsystem/solution/mojom/asr_mojom_test_support.h"
#include "pluginsystem/solution/mojom/p2p_mojom_test_support.h"
#include "pluginsystem/solution/mojom/video_mojom_test_support.h"
#include "tests/pluginipc/peer_session.h"
#include "tools/testkit/wait_until.h"

namespace {

using namespace plugin::mojom;
using pluginipc_test::PeerSession;
using pluginipc_test::Report;
using pluginipc_test::ReportKind;
using test_support::MethodSample;

constexpr uint32_t kSeeds[] = {1, 2, 99};
constexpr uint32_t kCallbackSeed = 4242;  // the seed the test peer calls back with

std::string hex_diff(const ipc::Bytes& got, const ipc::Bytes& want) {
    if (got.size() != want.size()) return "size " + std::to_string(got.size()) + " vs " + std::to_string(want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        if (got[i] != want[i]) return "first difference at byte " + std::to_string(i);
    }
    return "equal";
}

// Collects what a callback receiver in this process is given.
struct CallbackLog {
    std::mutex mutex;
    std::vector<std::pair<uint32_t, ipc::Message>> calls;

    size_t size() {
        std::lock_guard<std::mutex> lock(mutex);
        return calls.size();
    }
};

template <typename Interface>
void call_every_method(PeerSession& session, const std::vector<MethodSample>& samples,
                       std::vector<std::pair<const MethodSample*, ipc::MessagePipe>>* passed) {
    ipc::Remote<Interface> remote;
    ipc::run_and_wait(session.loop(), [&] { remote.bind(session.hand_off(), session.loop()); });
    Report report;
    ASSERT_TRUE(session.next_report_of(ReportKind::kBound, &report));

    // All calls go out back to back, so many replies are outstanding at once.
    std::mutex mutex;
    std::map<std::pair<uint32_t, uint32_t>, ipc::Message> replies;
    size_t expected_replies = 0;
    for (const auto& sample : samples) {
        for (uint32_t seed : kSeeds) {
            if (sample.passes_remote && seed != kSeeds[0]) continue;
            ipc::MessagePipe far_end;
            auto key = std::make_pair(sample.ordinal, seed);
            sample.invoke(remote.get(), seed, [&mutex, &replies, key](ipc::Message reply) {
                std::lock_guard<std::mutex> lock(mutex);
                replies[key] = std::move(reply);
            }, &far_end);
            if (sample.has_reply) ++expected_replies;
            if (sample.passes_remote) passed->emplace_back(&sample, std::move(far_end));
        }
    }
    for (const auto& sample : samples) {
        for (uint32_t seed : kSeeds) {
            if (sample.passes_remote && seed != kSeeds[0]) continue;
            SCOPED_TRACE(std::string(sample.name) + " seed " + std::to_string(seed));
            ASSERT_TRUE(session.next_report_of(ReportKind::kCall, &report));
            ASSERT_EQ(sample.ordinal, report.ordinal);
            const ipc::Message want = sample.expected_params(seed);
            EXPECT_TRUE(report.body == want.bytes) << hex_diff(report.body, want.bytes);
        }
    }
    ASSERT_TRUE(testkit::wait_until([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return replies.size() == expected_replies;
    }));
    for (const auto& sample : samples) {
        if (!sample.has_reply) continue;
        for (uint32_t seed : kSeeds) {
            SCOPED_TRACE(std::string(sample.name) + " reply, seed " + std::to_string(seed));
            const ipc::Message want = sample.expected_reply(test_support::reply_seed(sample.expected_params(seed)));
            const ipc::Bytes& got = replies[{sample.ordinal, seed}].bytes;
            EXPECT_TRUE(got == want.bytes) << hex_diff(got, want.bytes);
        }
    }
    ipc::run_and_wait(session.loop(), [&] { remote.reset(); });
}

// The peer calls every method of the callback interface once it was handed a remote of it.
template <typename Callback, typename Echo>
void expect_callbacks(PeerSession& session, ipc::MessagePipe pipe, const std::vector<MethodSample>& samples) {
    CallbackLog log;
    Echo echo([&log](uint32_t ordinal, ipc::Message params) {
        std::lock_guard<std::mutex> lock(log.mutex);
        log.calls.emplace_back(ordinal, std::move(params));
    });
    ipc::Receiver<Callback> receiver(&echo);
    ipc::run_and_wait(session.loop(), [&] { receiver.bind(std::move(pipe), session.loop()); });
    ASSERT_TRUE(testkit::wait_until([&] { return log.size() == samples.size(); }));
    for (size_t i = 0; i < samples.size(); ++i) {
        SCOPED_TRACE(samples[i].name);
        EXPECT_EQ(samples[i].ordinal, log.calls[i].first);
        const ipc::Message want = samples[i].expected_params(kCallbackSeed);
        EXPECT_TRUE(log.calls[i].second.bytes == want.bytes) << hex_diff(log.calls[i].second.bytes, want.bytes);
    }
    ipc::run_and_wait(session.loop(), [&] { receiver.reset(); });
}

struct InterfaceCase {
    const char* name;
    int plugin_id;
    void (*run)(PeerSession& session);
};

template <typename Server, typename Callback, typename CallbackEcho>
void run_with_callback(PeerSession& session, const std::vector<MethodSample>& server_samples,
                       const std::vector<MethodSample>& callback_samples) {
    std::vector<std::pair<const MethodSample*, ipc::MessagePipe>> passed;
    call_every_method<Server>(session, server_samples, &passed);
    ASSERT_EQ(1u, passed.size());
    expect_callbacks<Callback, CallbackEcho>(session, std::move(passed[0].second), callback_samples);
}

const InterfaceCase kInterfaces[] = {
    {"p2pServer", 1000,
     [](PeerSession& s) {
         run_with_callback<p2pServer, P2pGetInfoCallback, test_support::P2pGetInfoCallbackEcho>(
             s, test_support::p2pServer_samples(), test_support::P2pGetInfoCallback_samples());
     }},
    {"VideoServer", 3,
     [](PeerSession& s) {
         run_with_callback<VideoServer, VideoCallback, test_support::VideoCallbackEcho>(
             s, test_support::VideoServer_samples(), test_support::VideoCallback_samples());
     }},
    {"AsrServer", 1004,
     [](PeerSession& s) {
         run_with_callback<AsrServer, AsrCallback, test_support::AsrCallbackEcho>(
             s, test_support::AsrServer_samples(), test_support::AsrCallback_samples());
     }},
    {"AIEngineServer", 1003,
     [](PeerSession& s) {
         std::vector<std::pair<const MethodSample*, ipc::MessagePipe>> passed;
         call_every_method<AIEngineServer>(s, test_support::AIEngineServer_samples(), &passed);
         EXPECT_TRUE(passed.empty());
     }},
};

class EveryMethod : public ::testing::TestWithParam<InterfaceCase> {};

TEST_P(EveryMethod, ArgumentsRepliesAndCallbacksCrossTheProcessBoundaryUnchanged) {
    PeerSession session(GetParam().plugin_id);
    GetParam().run(session);
    session.close_hand_off();
    EXPECT_EQ(0, session.process().wait_exit());
}

INSTANTIATE_TEST_SUITE_P(Interfaces, EveryMethod, ::testing::ValuesIn(kInterfaces),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LargeArgument, OneMebibyteTextArrivesWhole) {
    PeerSession session(1004);
    ipc::Remote<AsrServer> remote;
    ipc::run_and_wait(session.loop(), [&] { remote.bind(session.hand_off(), session.loop()); });
    std::string text(1024 * 1024, 'a');
    for (size_t i = 0; i < text.size(); i += 4099) text.replace(i, 2, "\xC3\xA9");
    std::atomic<bool> replied{false};
    remote->asr_start_recognition(text, [&](int32_t) { replied = true; });
    Report report;
    ASSERT_TRUE(session.next_report_of(ReportKind::kCall, &report));
    internal::AsrServer_asr_start_recognition_Params params;
    params.request_text = text;
    const ipc::Message want = test_support::encode_record(params, AsrServer::kasr_start_recognition_Name);
    EXPECT_TRUE(report.body == want.bytes) << hex_diff(report.body, want.bytes);
    EXPECT_TRUE(testkit::wait_until([&] { return replied.load(); }));
    ipc::run_and_wait(session.loop(), [&] { remote.reset(); });
}

// A host serves one interface pipe: a later hand-off is ignored and its pipe closed, while
// the bound server keeps answering; the peer ending closes the bound pipe on this side.
TEST(HandOff, ALaterHandOffIsClosedAndTheBoundServerKeepsWorking) {
    PeerSession session(1000);
    ipc::Remote<p2pServer> remote;
    std::atomic<bool> disconnected{false};
    ipc::run_and_wait(session.loop(), [&] {
        remote.bind(session.hand_off(), session.loop());
        remote.set_disconnect_handler([&] { disconnected = true; });
    });
    Report report;
    ASSERT_TRUE(session.next_report_of(ReportKind::kBound, &report));
    ipc::Remote<p2pServer> second;
    std::atomic<bool> second_closed{false};
    ipc::run_and_wait(session.loop(), [&] {
        second.bind(session.hand_off(), session.loop());
        second.set_disconnect_handler([&] { second_closed = true; });
    });
    ASSERT_TRUE(session.next_report_of(ReportKind::kIgnored, &report));
    EXPECT_TRUE(testkit::wait_until([&] { return second_closed.load(); }));
    std::atomic<bool> replied{false};
    remote->lirrap2p_ping(7, [&](uint64_t) { replied = true; });
    EXPECT_TRUE(testkit::wait_until([&] { return replied.load(); }));
    EXPECT_FALSE(disconnected.load());
    session.close_hand_off();
    EXPECT_EQ(0, session.process().wait_exit());
    EXPECT_TRUE(testkit::wait_until([&] { return disconnected.load(); }));
    ipc::run_and_wait(session.loop(), [&] {
        remote.reset();
        second.reset();
    });
}

// Closing the interface pipe on this side reaches the peer, which keeps running until its
// hand-off pipe closes; a hand-off after that is still not served.
TEST(ClosedPipe, BothSidesNoticeAndNeitherFalls) {
    PeerSession session(1000);
    {
        ipc::Remote<p2pServer> remote;
        ipc::run_and_wait(session.loop(), [&] { remote.bind(session.hand_off(), session.loop()); });
        Report report;
        ASSERT_TRUE(session.next_report_of(ReportKind::kBound, &report));
        ipc::run_and_wait(session.loop(), [&] { remote.reset(); });
        ASSERT_TRUE(session.next_report_of(ReportKind::kDisconnected, &report));
    }
    ipc::Remote<p2pServer> remote;
    std::atomic<bool> disconnected{false};
    ipc::run_and_wait(session.loop(), [&] {
        remote.bind(session.hand_off(), session.loop());
        remote.set_disconnect_handler([&] { disconnected = true; });
    });
    Report report;
    ASSERT_TRUE(session.next_report_of(ReportKind::kIgnored, &report));
    EXPECT_TRUE(testkit::wait_until([&] { return disconnected.load(); }));
    EXPECT_FALSE(remote.is_connected());
    session.close_hand_off();
    EXPECT_EQ(0, session.process().wait_exit());
    ipc::run_and_wait(session.loop(), [&] { remote.reset(); });
}

}  // namespace
