#include "base/ipc_message_manager.h"

#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <vector>

#include <boost/interprocess/ipc/message_queue.hpp>
#include <boost/make_shared.hpp>
#include <boost/property_tree/ptree.hpp>
#include <boost/thread/thread.hpp>
#include <gtest/gtest.h>

#include "base/messageloop/message_loop_manager.h"
#include "base/util/ptree_json.h"
#include "tools/testkit/child_process.h"
#include "tools/testkit/sandbox.h"
#include "tools/testkit/wait_until.h"

namespace {

namespace bip = boost::interprocess;
using base::IPCMessageManager;
using boost::property_tree::ptree;

struct Heard {
    ptree message;
    boost::thread::id thread;
};

class Listener : public base::NotifyCenter {
public:
    BrowserCode ipc_message(const ptree& message) override {
        std::lock_guard<std::mutex> lock(_mutex);
        _heard.push_back({message, boost::this_thread::get_id()});
        return 0;
    }
    std::vector<Heard> heard() {
        std::lock_guard<std::mutex> lock(_mutex);
        return _heard;
    }

private:
    std::mutex _mutex;
    std::vector<Heard> _heard;
};

class IpcTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(base::messageloop::initialize());
        _listener = boost::make_shared<Listener>();
        base::NotifyCenter::register_event(base::NOTIFY_IPC_MESSAGE, _listener);
        bip::message_queue::remove(IPCMessageManager::service_queue_name().c_str());
    }
    void TearDown() override {
        if (_manager) {
            _manager->uninitialize();
        }
        base::NotifyCenter::unregister(base::NOTIFY_IPC_MESSAGE, _listener);
        base::messageloop::uninitialize();
        bip::message_queue::remove(IPCMessageManager::service_queue_name().c_str());
    }

    void start() {
        _manager = boost::make_shared<IPCMessageManager>();
        ASSERT_EQ(0, _manager->initialize());
    }

    // Runs the service double's sender with the texts, one message each, in order.
    void service_sends(const std::vector<std::string>& texts) {
        std::vector<std::string> argv{HTTPS_SERVICE_DOUBLE, "send"};
        for (std::size_t i = 0; i < texts.size(); ++i) {
            argv.push_back(_sandbox.write("out_" + std::to_string(i), texts[i]));
        }
        testkit::ChildProcess sender(argv, _sandbox.file("sender.log"));
        ASSERT_EQ(0, sender.wait_exit()) << testkit::read_file(_sandbox.file("sender.log"));
    }

    std::vector<Heard> wait_for_messages(std::size_t count) {
        EXPECT_TRUE(testkit::wait_until([&] { return _listener->heard().size() >= count; }));
        return _listener->heard();
    }

    boost::thread::id worker_thread() {
        std::mutex mutex;
        boost::thread::id id;
        bool done = false;
        base::messageloop::post_worker_task([&] {
            std::lock_guard<std::mutex> lock(mutex);
            id = boost::this_thread::get_id();
            done = true;
        });
        EXPECT_TRUE(testkit::wait_until([&] {
            std::lock_guard<std::mutex> lock(mutex);
            return done;
        }));
        return id;
    }

    testkit::Sandbox _sandbox{"ipc"};
    boost::shared_ptr<Listener> _listener;
    boost::shared_ptr<IPCMessageManager> _manager;
};

TEST_F(IpcTest, MessagesFromTheServiceReachTheHooksOnTheWorkerLoopAsTrees) {
    start();
    service_sends({"{\"type\":4,\"token\":\"abc\"}", "", "not json at all", "{\"type\":9}"});
    const std::vector<Heard> heard = wait_for_messages(3);
    ASSERT_EQ(3u, heard.size()) << "the empty message is not broadcast";
    EXPECT_EQ(4, heard[0].message.get<int>("type"));
    EXPECT_EQ("abc", heard[0].message.get<std::string>("token"));
    EXPECT_TRUE(heard[1].message.empty()) << "text that is not JSON arrives as an empty tree";
    EXPECT_EQ(9, heard[2].message.get<int>("type"));
    const boost::thread::id worker = worker_thread();
    for (const Heard& h : heard) {
        EXPECT_EQ(worker, h.thread);
    }
}

TEST_F(IpcTest, AMessageOfTheLargestSizeArrivesWhole) {
    start();
    const std::string head = "{\"type\":1,\"data\":\"";
    const std::string tail = "\"}";
    std::string data(IPCMessageManager::kMaxMessageSize - head.size() - tail.size(), 'x');
    data[0] = 'a';
    data[data.size() - 1] = 'z';
    const std::string text = head + data + tail;
    ASSERT_EQ(1048576u, text.size());
    service_sends({text});
    const std::vector<Heard> heard = wait_for_messages(1);
    ASSERT_EQ(1u, heard.size());
    EXPECT_EQ(data, heard[0].message.get<std::string>("data"));
}

TEST_F(IpcTest, AQueueLeftByAnEarlierProcessIsReplacedByAPrivateOne) {
    const std::string name = IPCMessageManager::kernel_queue_name();
    EXPECT_NE(std::string::npos, name.find("_" + std::to_string(::geteuid()))) << name;
    bip::message_queue::remove(name.c_str());
    {
        bip::message_queue stale(bip::create_only, name.c_str(), 4, 64, bip::permissions(0644));
        const std::string old = "{\"type\":77}";
        stale.send(old.data(), old.size(), 0);
    }
    start();
    service_sends({"{\"type\":5}"});
    const std::vector<Heard> heard = wait_for_messages(1);
    ASSERT_EQ(1u, heard.size());
    EXPECT_EQ(5, heard[0].message.get<int>("type")) << "the stale message is gone with its queue";

    struct stat info {};
    ASSERT_EQ(0, ::stat(("/dev/shm/" + name).c_str(), &info));
    EXPECT_EQ(0600u, info.st_mode & 0777);
    EXPECT_EQ(5, _manager->initialize()) << "a second start";
}

TEST_F(IpcTest, AStoppedManagerRemovesItsQueueAndHearsNothingMore) {
    start();
    _manager->uninitialize();
    _manager.reset();
    EXPECT_THROW(bip::message_queue(bip::open_only, IPCMessageManager::kernel_queue_name().c_str()),
                 bip::interprocess_exception);
}

TEST_F(IpcTest, SendingPlacesTheTextInTheServicesQueue) {
    IPCMessageManager manager;
    struct Case {
        const char* name;
        std::string text;
        int expected;
    };
    const Case cases[] = {
        {"a short message", "{\"type\":2}", 0},
        {"the largest message", std::string(IPCMessageManager::kMaxMessageSize, 'y'), 0},
        {"one byte too long", std::string(IPCMessageManager::kMaxMessageSize + 1, 'y'), 1},
    };
    testkit::ChildProcess service({HTTPS_SERVICE_DOUBLE, "serve", _sandbox.path(), "2"}, _sandbox.file("service.log"));
    ASSERT_TRUE(testkit::wait_until([&] { return ::access(_sandbox.file("ready").c_str(), F_OK) == 0; }));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.expected, manager.ipc_send_message_queue(c.text));
    }
    ASSERT_EQ(0, service.wait_exit()) << testkit::read_file(_sandbox.file("service.log"));
    EXPECT_EQ(cases[0].text, testkit::read_file(_sandbox.file("message_0")));
    EXPECT_EQ(cases[1].text, testkit::read_file(_sandbox.file("message_1")));
}

TEST_F(IpcTest, SendingFailsWithoutAServiceOrToAQueueOthersCanRead) {
    IPCMessageManager manager;
    EXPECT_EQ(1, manager.ipc_send_message_queue("{\"type\":2}")) << "no service running";
    EXPECT_EQ(0, manager.ipc_send("{\"type\":2}"));

    const std::string name = IPCMessageManager::service_queue_name();
    bip::message_queue open_queue(bip::create_only, name.c_str(), 4, 64, bip::permissions(0644));
    EXPECT_EQ(1, manager.ipc_send_message_queue("{\"type\":1,\"token\":\"t\"}"));
    EXPECT_EQ(0u, open_queue.get_num_msg()) << "a login token must not land in a queue others can read";
}

TEST_F(IpcTest, AFullServiceQueueTimesOut) {
    IPCMessageManager manager;
    testkit::ChildProcess service({HTTPS_SERVICE_DOUBLE, "hold", _sandbox.path()}, _sandbox.file("service.log"));
    ASSERT_TRUE(testkit::wait_until([&] { return ::access(_sandbox.file("ready").c_str(), F_OK) == 0; }));
    for (unsigned i = 0; i < IPCMessageManager::kMaxMessages; ++i) {
        ASSERT_EQ(0, manager.ipc_send_message_queue("{\"n\":" + std::to_string(i) + "}")) << i;
    }
    EXPECT_EQ(1, manager.ipc_send_message_queue("{\"n\":20}"));
    EXPECT_EQ(0, manager.ipc_send("{\"n\":21}"));
}

}  // namespace
