// The bound ends in one process: validation on the calling side, replies out of order and
// exactly once, a dropped reply, invalid UTF-8, and binding torn down with calls in flight.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>

#include "platform/ipc/encoder.h"
#include "platform/ipc/receiver.h"
#include "platform/ipc/remote.h"
#include "platform/ipc/validator.h"
#include "pluginsystem/solution/mojom/ai_engine_mojom.h"
#include "pluginsystem/solution/mojom/asr_mojom.h"
#include "pluginsystem/solution/mojom/p2p_mojom.h"
#include "tools/testkit/wait_until.h"

namespace {

using namespace plugin::mojom;

class Loop : public ::testing::Test {
protected:
    void SetUp() override {
        _thread.start();
        ipc::set_error_reporter([this](const std::string& text) {
            std::lock_guard<std::mutex> lock(_mutex);
            _errors.push_back(text);
        });
    }
    void TearDown() override {
        _thread.stop();
        ipc::set_error_reporter(nullptr);
    }
    const std::shared_ptr<ipc::MessageLoop>& loop() { return _thread.loop(); }
    std::string errors() {
        std::lock_guard<std::mutex> lock(_mutex);
        std::string all;
        for (auto& e : _errors) all += e + "\n";
        return all;
    }

    ipc::Thread _thread{"connection_test"};
    std::mutex _mutex;
    std::vector<std::string> _errors;
};

struct ProgressLog : P2pGetInfoCallback {
    std::atomic<int> calls{0};
    P2pResult last;
    void on_get_info_result(const P2pResult& result, const DownloadTaskInfo&) override {
        last = result;
        ++calls;
    }
};

ipc::Message progress(int32_t api_code, int64_t context) {
    internal::P2pGetInfoCallback_on_get_info_result_Params p;
    p.result.context = context;
    p.result.api_code = static_cast<ErrorCodeEnum>(api_code);
    ipc::Encoder e(P2pGetInfoCallback::kon_get_info_result_Name, 0, 0);
    internal::Encode(e, ipc::Encoder::npos, p);
    return e.finish();
}

// The client validates what the host sends it just as the host does: the lowest declared
// value passes, one below closes the callback pipe, and this process carries on.
TEST_F(Loop, CallbackReceiverRefusesUndeclaredEnumValues) {
    ProgressLog log;
    ipc::Receiver<P2pGetInfoCallback> receiver(&log);
    std::atomic<bool> disconnected{false};
    ipc::MessagePipe raw;
    ipc::run_and_wait(loop(), [&] {
        auto [mine, theirs] = ipc::MessagePipe::create();
        raw = std::move(mine);
        receiver.bind(std::move(theirs), loop());
        receiver.set_disconnect_handler([&] { disconnected = true; });
    });
    ipc::Message good = progress(-4, 11);
    ASSERT_EQ(ipc::Result::kOk, raw.write_message(good.bytes.data(), good.bytes.size(), {}));
    ASSERT_TRUE(testkit::wait_until([&] { return log.calls == 1; }));
    EXPECT_EQ(11, log.last.context);
    ipc::Message bad = progress(-5, 12);
    ASSERT_EQ(ipc::Result::kOk, raw.write_message(bad.bytes.data(), bad.bytes.size(), {}));
    ASSERT_TRUE(testkit::wait_until([&] { return disconnected.load(); }));
    EXPECT_EQ(1, log.calls.load());
    EXPECT_NE(std::string::npos, errors().find("tolmera.cumbrel.plugin.mojom.P2pGetInfoCallback")) << errors();
    EXPECT_NE(std::string::npos, errors().find("UNKNOWN_ENUM_VALUE (api_code)")) << errors();
    ipc::run_and_wait(loop(), [&] { receiver.reset(); });
}

// A server that answers by hand: reads the request from a raw end and writes the given reply.
TEST_F(Loop, RemoteRefusesBadRepliesAndFailsWhatWasPending) {
    struct Case {
        const char* name;
        std::function<void(ipc::Message*)> spoil;  // changes the good reply
        bool delivered;
    };
    const Case cases[] = {
        {"good reply", [](ipc::Message*) {}, true},
        {"reply to a request never made", [](ipc::Message* m) { m->write<uint64_t>(24, 999); }, false},
        {"reply without the is-response flag", [](ipc::Message* m) { m->write<uint32_t>(16, 0); }, false},
        {"undeclared api code in the reply record",
         [](ipc::Message* m) {
             const size_t record = 32 + 8 + m->read<uint64_t>(40);
             m->write<int32_t>(record + 16, 1);
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ipc::Remote<p2pServer> remote;
        ipc::MessagePipe raw;
        std::atomic<bool> disconnected{false}, replied{false};
        ipc::run_and_wait(loop(), [&] {
            auto [mine, theirs] = ipc::MessagePipe::create();
            raw = std::move(mine);
            remote.bind(std::move(theirs), loop());
            remote.set_disconnect_handler([&] { disconnected = true; });
        });
        remote->lirrap2p_control_task(5, TaskOpertionEnum::Task_Pause, 77, [&](const P2pResult& r) {
            replied = r.context == 77;
        });
        ipc::Bytes request;
        std::vector<ipc::ScopedFd> handles;
        ASSERT_TRUE(testkit::wait_until([&] { return raw.read_message(&request, &handles) == ipc::Result::kOk; }));
        ipc::Message in;
        in.bytes = request;
        ipc::Encoder e(p2pServer::klirrap2p_control_task_Name, ipc::kFlagIsResponse, in.read<uint64_t>(24));
        internal::p2pServer_lirrap2p_control_task_ResponseParams reply;
        reply.result.context = 77;
        internal::Encode(e, ipc::Encoder::npos, reply);
        ipc::Message out = e.finish();
        c.spoil(&out);
        ASSERT_EQ(ipc::Result::kOk, raw.write_message(out.bytes.data(), out.bytes.size(), {}));
        if (c.delivered) {
            EXPECT_TRUE(testkit::wait_until([&] { return replied.load(); }));
            EXPECT_FALSE(disconnected.load());
        } else {
            EXPECT_TRUE(testkit::wait_until([&] { return disconnected.load(); }));
            EXPECT_FALSE(replied.load());
        }
        ipc::run_and_wait(loop(), [&] { remote.reset(); });
    }
}

// Holds the OCR replies and lets the test answer them in any order.
struct HeldOcr : AIEngineServer {
    std::mutex mutex;
    std::map<int64_t, aiengine_ocrCallback> pending;
    void aiengine_init(aiengine_initCallback callback) override { callback(1000); }
    void aiengine_uninit(aiengine_uninitCallback) override {}  // dropped on purpose
    void aiengine_ocr(const std::string&, bool, bool, int64_t cookie, aiengine_ocrCallback callback) override {
        std::lock_guard<std::mutex> lock(mutex);
        pending[cookie] = std::move(callback);
    }
    size_t size() {
        std::lock_guard<std::mutex> lock(mutex);
        return pending.size();
    }
};

TEST_F(Loop, RepliesMatchTheirRequestsInAnyOrderAndOnlyOnce) {
    HeldOcr server;
    ipc::Receiver<AIEngineServer> receiver(&server);
    ipc::Remote<AIEngineServer> remote;
    ipc::run_and_wait(loop(), [&] { remote.bind(receiver.bind_new_pipe_and_pass_remote(loop()), loop()); });
    std::mutex mutex;
    std::vector<std::pair<int64_t, size_t>> answers;
    for (int64_t cookie : {7, 8}) {
        remote->aiengine_ocr("/tmp/p.png", true, false, cookie, [&, cookie](int64_t echoed, const OcrResult& r) {
            std::lock_guard<std::mutex> lock(mutex);
            EXPECT_EQ(cookie, echoed);
            answers.emplace_back(echoed, r.boxes.size());
        });
    }
    ASSERT_TRUE(testkit::wait_until([&] { return server.size() == 2; }));
    OcrResult three_boxes_two_texts;
    three_boxes_two_texts.boxes.resize(3);
    three_boxes_two_texts.texts = {"a", ""};
    // Answered from another thread, newest first, and the first answer twice.
    std::thread engine([&] {
        server.pending[8](8, three_boxes_two_texts);
        server.pending[8](8, OcrResult());
        server.pending[7](7, OcrResult());
    });
    engine.join();
    ASSERT_TRUE(testkit::wait_until([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return answers.size() == 2;
    }));
    EXPECT_EQ((std::vector<std::pair<int64_t, size_t>>{{8, 3}, {7, 0}}), answers);
    ipc::run_and_wait(loop(), [&] {
        remote.reset();
        receiver.reset();
    });
}

// A reply dropped without being sent closes the pipe: the caller is not left waiting.
TEST_F(Loop, DroppedReplyClosesThePipe) {
    HeldOcr server;
    ipc::Receiver<AIEngineServer> receiver(&server);
    ipc::Remote<AIEngineServer> remote;
    std::atomic<bool> disconnected{false};
    std::atomic<int32_t> init_result{0};
    ipc::run_and_wait(loop(), [&] {
        remote.bind(receiver.bind_new_pipe_and_pass_remote(loop()), loop());
        remote.set_disconnect_handler([&] { disconnected = true; });
    });
    remote->aiengine_init([&](int32_t r) { init_result = r; });
    ASSERT_TRUE(testkit::wait_until([&] { return init_result.load() == 1000; }));
    remote->aiengine_uninit([](int32_t) { ADD_FAILURE() << "no reply was sent"; });
    EXPECT_TRUE(testkit::wait_until([&] { return disconnected.load(); }));
    EXPECT_NE(std::string::npos, errors().find("dropped")) << errors();
    ipc::run_and_wait(loop(), [&] {
        remote.reset();
        receiver.reset();
    });
}

struct Recognition : AsrServer {
    std::mutex mutex;
    std::vector<std::string> texts;
    void asr_init(asr_initCallback callback) override { callback(0); }
    void asr_uninit(asr_uninitCallback callback) override { callback(0); }
    void asr_start_recognition(const std::string& text, asr_start_recognitionCallback callback) override {
        {
            std::lock_guard<std::mutex> lock(mutex);
            texts.push_back(text);
        }
        callback(static_cast<int32_t>(text.size()));
    }
    void asr_stop_recognition(asr_stop_recognitionCallback callback) override { callback(0); }
    void set_asr_callback(ipc::PendingRemote<AsrCallback>) override {}
};

TEST_F(Loop, InvalidUtf8IsCountedAndDeliveredUnchanged) {
    Recognition server;
    ipc::Receiver<AsrServer> receiver(&server);
    ipc::Remote<AsrServer> remote;
    ipc::run_and_wait(loop(), [&] { remote.bind(receiver.bind_new_pipe_and_pass_remote(loop()), loop()); });
    const uint64_t before = ipc::invalid_utf8_count();
    const std::string texts[] = {"plain", "caf\xC3\xA9 \xE4\xB8\xAD", std::string("\xC3\x28 nul\0x", 9), "\xED\xA0\x80",
                                 "\xF0\x9F\x98\x80"};
    std::atomic<int> replies{0};
    for (const auto& text : texts) remote->asr_start_recognition(text, [&](int32_t) { ++replies; });
    ASSERT_TRUE(testkit::wait_until([&] { return replies == 5; }));
    EXPECT_EQ(std::vector<std::string>(std::begin(texts), std::end(texts)), server.texts);
    EXPECT_EQ(before + 2, ipc::invalid_utf8_count());
    ipc::run_and_wait(loop(), [&] {
        remote.reset();
        receiver.reset();
    });
}

// Bindings made and torn down again and again while calls are in flight from another thread:
// nothing may run on a gone object (the sanitizer build watches this).
TEST_F(Loop, BindingsTornDownWithCallsInFlight) {
    Recognition server;
    for (int round = 0; round < 50; ++round) {
        auto receiver = std::make_unique<ipc::Receiver<AsrServer>>(&server);
        auto remote = std::make_unique<ipc::Remote<AsrServer>>();
        ipc::run_and_wait(loop(), [&] { remote->bind(receiver->bind_new_pipe_and_pass_remote(loop()), loop()); });
        std::atomic<int> replies{0};
        std::thread caller([&] {
            for (int i = 0; i < 20; ++i) remote->get()->asr_start_recognition("x", [&](int32_t) { ++replies; });
        });
        caller.join();
        std::atomic<bool> flushed{false};
        if (round % 2 == 0) {
            remote->flush_async([&] { flushed = true; });
            ASSERT_TRUE(testkit::wait_until([&] { return flushed.load(); }));
            EXPECT_EQ(20, replies.load());
        }
        ipc::run_and_wait(loop(), [&] {
            if (round % 3 == 0) {
                receiver.reset();
                remote.reset();
            } else {
                remote.reset();
                receiver.reset();
            }
        });
    }
}

}  // namespace

namespace {

// Each reply sends the next call from the remote's own loop: no message may be lost between
// wake-ups, however the reads fall.
TEST_F(Loop, LongChainOfCallsFromTheLoop) {
    Recognition server;
    ipc::Thread server_thread("chain_server");
    server_thread.start();
    ipc::Receiver<AsrServer> receiver(&server);
    ipc::Remote<AsrServer> remote;
    ipc::run_and_wait(server_thread.loop(), [&] {
        remote.bind(receiver.bind_new_pipe_and_pass_remote(server_thread.loop()), loop());
    });
    std::atomic<int> left{5000};
    std::function<void()> next = [&] {
        if (left-- > 0) remote->asr_init([&](int32_t) { next(); });
    };
    loop()->post_task(next);
    EXPECT_TRUE(testkit::wait_until([&] { return left.load() < 0; }, std::chrono::seconds(30))) << left.load();
    ipc::run_and_wait(loop(), [&] { remote.reset(); });
    ipc::run_and_wait(server_thread.loop(), [&] { receiver.reset(); });
}

}  // namespace
