// Raw message pipes: boundaries, descriptors, closing, and the invitation that hands pipes to
// a child process on its command line.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "platform/ipc/invitation.h"
#include "platform/ipc/message_pipe.h"
#include "platform/ipc/pipe_watcher.h"
#include "tests/pluginipc/peer_session.h"
#include "tools/testkit/wait_until.h"

namespace {

using ipc::Bytes;
using ipc::MessagePipe;
using ipc::Result;
using ipc::ScopedFd;

ipc::Bytes pattern(size_t size, uint8_t seed) {
    ipc::Bytes bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
    return bytes;
}

Result read_blocking(MessagePipe& pipe, Bytes* bytes, std::vector<ScopedFd>* handles) {
    Result r = Result::kShouldWait;
    testkit::wait_until([&] { return (r = pipe.read_message(bytes, handles)) != Result::kShouldWait; });
    return r;
}

struct FrameCase {
    const char* name;
    size_t size;
    size_t handles;
};

class PipeFrames : public ::testing::TestWithParam<FrameCase> {};

// Sizes around the reader's 64 KiB chunk and far beyond it, with and without descriptors; every
// descriptor that arrives is a working pipe end.
TEST_P(PipeFrames, MessagesKeepTheirBoundariesAndDescriptors) {
    const FrameCase& c = GetParam();
    auto [a, b] = MessagePipe::create();
    std::vector<MessagePipe> far_ends;
    std::thread writer([&, &a = a] {
        for (uint8_t round = 0; round < 3; ++round) {
            std::vector<ScopedFd> handles;
            for (size_t h = 0; h < c.handles; ++h) {
                auto [near, far] = MessagePipe::create();
                handles.push_back(near.take_socket());
                far_ends.push_back(std::move(far));
            }
            const Bytes body = pattern(c.size, round);
            ASSERT_EQ(Result::kOk, a.write_message(body.data(), body.size(), std::move(handles)));
        }
    });
    std::vector<std::vector<ScopedFd>> received;
    for (uint8_t round = 0; round < 3; ++round) {
        Bytes bytes;
        std::vector<ScopedFd> handles;
        ASSERT_EQ(Result::kOk, read_blocking(b, &bytes, &handles));
        EXPECT_TRUE(bytes == pattern(c.size, round)) << "round " << int(round);
        ASSERT_EQ(c.handles, handles.size());
        received.push_back(std::move(handles));
    }
    writer.join();
    for (size_t i = 0; i < far_ends.size(); ++i) {
        MessagePipe passed(std::move(received[i / c.handles][i % c.handles]));
        const char hello[] = "hello";
        ASSERT_EQ(Result::kOk, passed.write_message(hello, sizeof(hello), {}));
        Bytes bytes;
        std::vector<ScopedFd> handles;
        ASSERT_EQ(Result::kOk, read_blocking(far_ends[i], &bytes, &handles));
        EXPECT_EQ(0, std::memcmp(bytes.data(), hello, sizeof(hello)));
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, PipeFrames,
                         ::testing::Values(FrameCase{"empty", 0, 0}, FrameCase{"one_byte_one_fd", 1, 1},
                                           FrameCase{"just_under_a_chunk", 64 * 1024 - 9, 2},
                                           FrameCase{"just_over_a_chunk", 64 * 1024 + 1, 1},
                                           FrameCase{"one_mebibyte_three_fds", 1024 * 1024, 3},
                                           FrameCase{"many_fds", 16, ipc::kMaxMessageHandles}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PipeClose, QueuedMessagesAreReadBeforeThePeerCountsAsClosed) {
    auto [a, b] = MessagePipe::create();
    const char one[] = "1", two[] = "22";
    ASSERT_EQ(Result::kOk, a.write_message(one, 1, {}));
    ASSERT_EQ(Result::kOk, a.write_message(two, 2, {}));
    a.reset();
    Bytes bytes;
    std::vector<ScopedFd> handles;
    ASSERT_EQ(Result::kOk, read_blocking(b, &bytes, &handles));
    EXPECT_EQ(1u, bytes.size());
    ASSERT_EQ(Result::kOk, read_blocking(b, &bytes, &handles));
    EXPECT_EQ(2u, bytes.size());
    EXPECT_EQ(Result::kFailedPrecondition, read_blocking(b, &bytes, &handles));
    // Writing towards a closed end fails instead of raising SIGPIPE.
    auto [c, d] = MessagePipe::create();
    d.reset();
    EXPECT_EQ(Result::kFailedPrecondition, c.write_message(one, 1, {}));
}

// A frame that no honest writer produces breaks the pipe for the reader instead of making it
// allocate or wait for ever.
TEST(PipeClose, ImpossibleFramesBreakThePipe) {
    struct Case {
        const char* name;
        uint32_t size;
        uint32_t handles;
    };
    const Case cases[] = {{"body larger than any message", uint32_t(ipc::kMaxMessageBytes + 1), 0},
                          {"more descriptors than allowed", 8, uint32_t(ipc::kMaxMessageHandles + 1)},
                          {"descriptors announced but none sent", 0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int fds[2];
        ASSERT_EQ(0, ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds));
        ScopedFd raw(fds[0]);
        MessagePipe reader{ScopedFd(fds[1])};
        uint32_t prefix[2] = {c.size, c.handles};
        ASSERT_EQ(8, ::write(raw.get(), prefix, 8));
        Bytes bytes;
        std::vector<ScopedFd> handles;
        EXPECT_EQ(Result::kFailedPrecondition, read_blocking(reader, &bytes, &handles));
    }
}

TEST(PipeWatch, ReportsReadableThenPeerClosed) {
    auto [a, b] = MessagePipe::create();
    ipc::Thread thread("watch");
    thread.start();
    std::atomic<int> ok{0}, closed{0};
    std::unique_ptr<ipc::PipeWatcher> watcher;
    MessagePipe* watched = &b;
    ipc::run_and_wait(thread.loop(), [&] {
        watcher = std::make_unique<ipc::PipeWatcher>(thread.loop());
        watcher->watch(watched, [&](Result r) {
            if (r != Result::kOk) {
                ++closed;
                return;
            }
            Bytes bytes;
            std::vector<ScopedFd> handles;
            while (watched->read_message(&bytes, &handles) == Result::kOk) ++ok;
        });
    });
    const char x[] = "x";
    a.write_message(x, 1, {});
    a.write_message(x, 1, {});
    EXPECT_TRUE(testkit::wait_until([&] { return ok == 2; }));
    a.reset();
    EXPECT_TRUE(testkit::wait_until([&] { return closed >= 1; }));
    ipc::run_and_wait(thread.loop(), [&] { watcher.reset(); });
    EXPECT_EQ(2, ok.load());
}

// The child finds its channel under the switch on its command line and its hand-off pipe by
// name; without either it ends with status 255.
TEST(Invitation, ChildTakesItsPipeByNameFromTheChannelOnItsCommandLine) {
    pluginipc_test::PeerSession session(1004);
    MessagePipe pipe = session.hand_off();
    pluginipc_test::Report report;
    ASSERT_TRUE(session.next_report_of(pluginipc_test::ReportKind::kBound, &report));
    EXPECT_EQ(1004u, report.ordinal);
    session.close_hand_off();
    EXPECT_EQ(0, session.process().wait_exit());
}

TEST(Invitation, ChildWithoutItsChannelOrPipeEndsWith255) {
    {
        SCOPED_TRACE("pipe attached under another plugin id");
        pluginipc_test::PeerSession session(1000, "cumbrel_plugin_pipe1001");
        EXPECT_EQ(255, session.process().wait_exit());
    }
    struct Case {
        const char* name;
        std::vector<std::string> extra;
    };
    const Case cases[] = {{"no switch", {}},
                          {"switch naming no descriptor", {"--mojo-platform-channel-handle=987"}},
                          {"switch that is not a number", {"--mojo-platform-channel-handle=3x"}},
                          {"switch naming a non-socket", {"--mojo-platform-channel-handle=0"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> argv = {pluginipc_test::peer_program(), "--plugin-id=1000"};
        argv.insert(argv.end(), c.extra.begin(), c.extra.end());
        testkit::ChildProcess child(argv);
        EXPECT_EQ(255, child.wait_exit());
    }
}

}  // namespace
