#pragma once

#include <atomic>
#include <functional>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <boost/property_tree/ptree.hpp>
#include <nlohmann/json.hpp>

#include "base/notify_center.h"
#include "base/safe_refcount_object.h"
#include "base/timer/manual_clock.h"
#include "quayforge/utility/peer_managers.h"
#include "tests/quayforge_utility/utility_fixture.h"
#include "tools/emulator/service_emulator.h"
#include "tools/testkit/sandbox.h"

namespace user_test {

// Host common events, as the host's callback received them.
struct Event {
    int type = 0;
    std::string text;
};

class Events {
public:
    static Events& instance();
    void clear();
    void add(int type, const std::string& text);
    std::vector<Event> of(int type);
    // Waits until `count` events of the type arrived; answers them.
    std::vector<Event> wait(int type, std::size_t count = 1, int seconds = 10);

private:
    std::mutex _mutex;
    std::vector<Event> _events;
};

// A notification-centre subscriber recording membership, privilege and type changes.
class Observer : public base::NotifyCenter {
public:
    BrowserCode member_ship_change(int level) override;
    BrowserCode privilege_card_changed(base::PRIVILEGE_INFO info) override;
    BrowserCode enterprise_type_change(int type) override;
    std::atomic<int> memberships{0};
    std::atomic<int> privileges{0};
    std::atomic<int> last_level{-1};
    std::atomic<int> types{0};
    std::atomic<int> last_type{-100};
    std::mutex mutex;
    base::PRIVILEGE_INFO last_info;
};

// The transfer manager as a double: a listener table, task counts and the quota handed in.
class TransferDouble : public utility::peers::TransferPeer {
public:
    std::int64_t register_cmd_error_callback(CmdErrorCallback callback) override;
    BrowserCode unregister_cmd_error_callback(std::int64_t id) override;
    BrowserCode get_task_count(bool download, std::uint32_t type, std::int32_t* running, std::int32_t* waiting,
                               std::int32_t* paused, std::int32_t* failed, const std::string& cid) override;
    BrowserCode set_upload_quota(std::int64_t total, std::int64_t used) override;
    // Reports an upload (false) or download (true) command error to every listener.
    void report(bool download, int error_code);

    std::mutex mutex;
    std::map<std::int64_t, CmdErrorCallback> listeners;
    std::int64_t next_id = 1;
    std::int32_t waiting_uploads = 0;
    std::vector<std::pair<std::int64_t, std::int64_t>> quotas;
};

class PushDouble : public utility::peers::PushChannelPeer {
public:
    std::int64_t register_heartbeat(boost::function<void(int)> observer) override;
    void unregister_heartbeat(std::int64_t id) override;
    void beat(int code);
    std::mutex mutex;
    std::map<std::int64_t, boost::function<void(int)>> observers;
};

class UploadDouble : public utility::peers::UploadAdapterPeer {
public:
    BrowserCode member_ship_change(std::int32_t membership) override;
    std::atomic<int> calls{0};
    std::atomic<int> last{-1};
};

class BackupDouble : public utility::peers::EntBackupPeer {
public:
    BrowserCode stop() override;
    std::atomic<int> stops{0};
};

// The user centre against the emulator over HTTPS, signed in as account 1001 (alice),
// with the peer-to-peer and telemetry stand-ins recording what reaches them.
class UserFixture : public utility_test::UtilityFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    // Puts a manual clock in place (before start_center): timers wait on it.
    void use_manual_clock(std::int64_t wall_ms = 0);
    // Marks the host-event stream: every event raised before it has been delivered when this
    // returns.
    void flush_events();
    // Starts the user centre and opens the per-user state of the space.
    void start_center(const std::string& cid = "0");
    std::size_t calls(const std::string& endpoint) { return service.calls().count(endpoint); }
    bool wait_calls(const std::string& endpoint, std::size_t count, int seconds = 10);
    // The last request body or query target of an endpoint.
    std::vector<emulator::CallRecord> records(const std::string& endpoint) { return service.calls().since(0, endpoint); }
    void set_fixture(const std::string& key, const nlohmann::json& value) { service.fixtures().set(key, value); }
    // Lines of the telemetry agent's file that contain the text.
    std::vector<std::string> agent_lines(const std::string& needle);
    // Records of the peer-to-peer stand-in: "<id> <length>:<value>".
    std::vector<std::pair<int, std::string>> engine_params();
    // POSTs JSON to an admin path of the emulator ("__admin/abconfig"); answers the reply body.
    std::string admin(const std::string& path, const nlohmann::json& body);
    // Stops a manager and waits until its finished requests let go of it, so the loops stop
    // with nothing left behind.
    template <typename T>
    void stop_and_release(base::SafeRefcountObject<T>& holder) {
        boost::weak_ptr<T> manager = holder.get();
        holder.uninitialize();
        EXPECT_TRUE(wait_released([&] { return manager.expired(); }));
    }
    bool wait_released(const std::function<bool()>& expired);
    // Waits until no request of the user centre is in flight.
    bool wait_idle(int seconds = 10);

    emulator::ServiceEmulator service;
    std::shared_ptr<base::timer::ManualClock> clock;
    std::string agent_log;
    std::string engine_record;
    boost::shared_ptr<Observer> observer;
    boost::shared_ptr<TransferDouble> transfers;
    boost::shared_ptr<PushDouble> push;
    boost::shared_ptr<UploadDouble> upload;
    boost::shared_ptr<BackupDouble> backup;
};

std::string loopback_login(const std::string& uk, emulator::ServiceEmulator& service);

// A membership reply with the given products and level, "currenttime" `now`.
nlohmann::json membership_reply(std::int64_t now, const nlohmann::json& products, int level);
nlohmann::json product(const std::string& cluster, std::int64_t start, std::int64_t end,
                       const std::string& detail = "vip", const std::string& name = "vip2_nd");

}  // namespace user_test
