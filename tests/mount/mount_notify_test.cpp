#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <boost/property_tree/ptree.hpp>
#include <gtest/gtest.h>

#include "base/common_event.h"
#include "base/messageloop/message_loop_manager.h"
#include "base/platform/mount_notify.h"
#include "base/util/ptree_json.h"
#include "platform/mount/fake_mount_watcher.h"
#include "platform/mount/proc_mount_watcher.h"
#include "tools/testkit/sandbox.h"
#include "tools/testkit/wait_until.h"

namespace fs = std::filesystem;
namespace mnt = platform::mount;

namespace {

std::mutex g_events_mutex;
std::vector<std::pair<int, std::string>> g_events;

void on_event(int type, const char* text, int length) {
    std::lock_guard<std::mutex> lock(g_events_mutex);
    g_events.emplace_back(type, std::string(text, static_cast<std::size_t>(length)));
}

std::vector<std::pair<int, std::string>> events() {
    std::lock_guard<std::mutex> lock(g_events_mutex);
    return g_events;
}

// A sysfs tree: sdb on USB with partitions sdb1 and sdb2, sdbb (whose name starts with the
// USB disk's) on SATA with sdbb1.
class FakeSysfs {
public:
    explicit FakeSysfs(const std::string& root) : _root(root) {
        disk("devices/pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0/host6/target6:0:0/6:0:0:0/block/sdb", "sdb", 8, 16, 1);
        part("sdb", "sdb1", 8, 17);
        part("sdb", "sdb2", 8, 18);
        disk("devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block/sdbb", "sdbb", 65, 16, 0);
        part("sdbb", "sdbb1", 65, 17);
    }

private:
    void link(const std::string& target, const std::string& at) {
        fs::create_directories(fs::path(_root + "/" + at).parent_path());
        fs::create_symlink(_root + "/" + target, _root + "/" + at);
    }
    void disk(const std::string& path, const std::string& name, int major, int minor, int removable) {
        fs::create_directories(_root + "/" + path);
        std::ofstream(_root + "/" + path + "/removable") << removable << "\n";
        _paths[name] = path;
        link(path, "block/" + name);
        link(path, "class/block/" + name);
        link(path, "dev/block/" + std::to_string(major) + ":" + std::to_string(minor));
    }
    void part(const std::string& disk, const std::string& name, int major, int minor) {
        const std::string path = _paths[disk] + "/" + name;
        fs::create_directories(_root + "/" + path);
        std::ofstream(_root + "/" + path + "/partition") << "1\n";
        link(path, "class/block/" + name);
        link(path, "dev/block/" + std::to_string(major) + ":" + std::to_string(minor));
    }
    std::string _root;
    std::map<std::string, std::string> _paths;
};

mnt::MountEntry entry(int id, unsigned major, unsigned minor, const std::string& point, const std::string& type) {
    mnt::MountEntry e;
    e.mount_id = id;
    e.major = major;
    e.minor = minor;
    e.mount_point = point;
    e.fs_type = type;
    e.source = "/dev/x";
    return e;
}

class MountNotifyFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(base::messageloop::initialize());
        base::set_common_event_callback(&on_event);
        {
            std::lock_guard<std::mutex> lock(g_events_mutex);
            g_events.clear();
        }
        base::platform::set_mount_sources(
            [this] {
                auto watcher = std::make_unique<mnt::FakeMountWatcher>();
                watchers.push_back(watcher.get());
                return watcher;
            },
            box.file("sys"));
    }
    void TearDown() override {
        base::platform::unregister_mount_notify();
        base::platform::set_mount_sources(nullptr, "");
        base::set_common_event_callback(nullptr);
        base::messageloop::uninitialize();
    }
    testkit::Sandbox box{"mount"};
    FakeSysfs sysfs{box.file("sys")};
    std::vector<mnt::FakeMountWatcher*> watchers;
};

struct MountCase {
    const char* name;
    mnt::MountEntry mounted;
    bool raised;
};

class MountRows : public MountNotifyFixture, public ::testing::WithParamInterface<MountCase> {};

TEST_P(MountRows, OnlyVolumesOnAUsbDiskRaiseTheEvent) {
    const MountCase& row = GetParam();
    ASSERT_TRUE(base::platform::register_mount_notify());
    ASSERT_EQ(1u, watchers.size());
    ASSERT_TRUE(watchers.back()->mount(row.mounted));
    // A USB mount after it shows the notice before it has been handled.
    ASSERT_TRUE(watchers.back()->mount(entry(99, 8, 18, "/media/user/SENTINEL", "vfat")));
    ASSERT_TRUE(testkit::wait_until([] {
        for (const auto& e : events()) {
            if (e.second.find("SENTINEL") != std::string::npos) {
                return true;
            }
        }
        return false;
    }));
    const auto raised = events();
    ASSERT_EQ(row.raised ? 2u : 1u, raised.size());
    if (row.raised) {
        EXPECT_EQ(12, raised[0].first);
        const auto tree = base::util::convert_string_to_ptree(raised[0].second);
        EXPECT_EQ("1", tree.get<std::string>("mounted"));
        EXPECT_EQ(fs::path(row.mounted.mount_point).filename().string(), tree.get<std::string>("mounted_name"));
        EXPECT_EQ(row.mounted.mount_point, tree.get<std::string>("mounted_path"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Mounts, MountRows,
    ::testing::Values(MountCase{"UsbPartition", entry(50, 8, 17, "/media/user/STICK", "vfat"), true},
                      MountCase{"UsbWholeDisk", entry(51, 8, 16, "/media/user/WHOLE", "exfat"), true},
                      MountCase{"DiskWhoseNameStartsWithAUsbDiskName", entry(52, 65, 17, "/mnt/data", "ext4"), false},
                      MountCase{"NetworkVolumeWithoutDevice", entry(53, 0, 51, "/mnt/share", "nfs"), false},
                      MountCase{"DeviceUnknownToSysfs", entry(54, 7, 3, "/mnt/image", "iso9660"), false}),
    [](const ::testing::TestParamInfo<MountCase>& info) { return std::string(info.param.name); });

TEST_F(MountNotifyFixture, RegisteringTwiceKeepsOneObserver) {
    ASSERT_TRUE(base::platform::register_mount_notify());
    ASSERT_TRUE(base::platform::register_mount_notify());  // the first observer is released
    ASSERT_EQ(2u, watchers.size());
    EXPECT_TRUE(watchers[1]->mount(entry(61, 8, 17, "/media/b", "vfat")));
    ASSERT_TRUE(testkit::wait_until([] { return events().size() == 1; }));
    std::atomic<bool> drained{false};
    base::messageloop::post_worker_task([&drained] { drained = true; });
    ASSERT_TRUE(testkit::wait_until([&] { return drained.load(); }));
    ASSERT_EQ(1u, events().size());
    EXPECT_EQ("/media/b", base::util::convert_string_to_ptree(events()[0].second).get<std::string>("mounted_path", ""));
    EXPECT_TRUE(base::platform::unregister_mount_notify());
    EXPECT_TRUE(base::platform::unregister_mount_notify());
}

TEST_F(MountNotifyFixture, ObserverExistsEvenWhenTheTableCannotBeWatched) {
    base::platform::set_mount_sources([] { return mnt::make_mount_watcher("/nonexistent/mountinfo"); }, "");
    EXPECT_TRUE(base::platform::register_mount_notify());
}

TEST_F(MountNotifyFixture, RemovableAndRemoteAnswers) {
    bool removable = true;
    EXPECT_TRUE(base::platform::get_is_removable_drive(box.path(), removable));
    // The sandbox lies on whatever holds /tmp here; only the sysfs tree decides.
    struct stat st;
    ASSERT_EQ(0, ::stat(box.path().c_str(), &st));
    EXPECT_FALSE(removable);
    removable = true;
    EXPECT_FALSE(base::platform::get_is_removable_drive(box.file("missing"), removable));
    EXPECT_TRUE(removable);  // unchanged
    bool remote = true;
    EXPECT_TRUE(base::platform::get_is_remote_drive("/anything", remote));
    EXPECT_FALSE(remote);
}

TEST(MountInfo, ParsesFieldsAndEscapes) {
    const std::string text =
        "22 1 8:17 / /media/user/MY\\040STICK rw,nosuid shared:1 master:2 - vfat /dev/sdb1 rw\n"
        "23 22 0:51 / /mnt/share rw - nfs server:/export rw\n"
        "garbage line\n";
    const auto entries = mnt::parse_mountinfo(text);
    ASSERT_EQ(2u, entries.size());
    EXPECT_EQ(22, entries[0].mount_id);
    EXPECT_EQ(8u, entries[0].major);
    EXPECT_EQ(17u, entries[0].minor);
    EXPECT_EQ("/media/user/MY STICK", entries[0].mount_point);
    EXPECT_EQ("vfat", entries[0].fs_type);
    EXPECT_EQ("/dev/sdb1", entries[0].source);
    EXPECT_EQ("nfs", entries[1].fs_type);
}

TEST(MountInfo, TheMachineTableIsReadable) {
    const auto entries = mnt::make_mount_watcher()->entries();
    ASSERT_FALSE(entries.empty());
    bool root = false;
    for (const auto& e : entries) {
        root = root || e.mount_point == "/";
    }
    EXPECT_TRUE(root);
}

}  // namespace
