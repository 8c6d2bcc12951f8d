#include "base/platform/system_facts.h"

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "base/platform/client_identity.h"
#include "tools/testkit/sandbox.h"

namespace {

class SystemFactsTest : public ::testing::Test {
protected:
    void SetUp() override { base::platform::set_system_facts_root(_root.path()); }
    void TearDown() override { base::platform::set_system_facts_root(""); }
    testkit::Sandbox _root{"facts"};
};

TEST_F(SystemFactsTest, IdentityComesFromDmiThenTheMachineId) {
    struct Case {
        const char* name;
        const char* product_uuid;  // nullptr: absent
        const char* machine_id;    // nullptr: absent
        std::string uuid;
        std::string cuid;
    };
    const Case cases[] = {
        {"DMI wins", "4c4c4544-0042-3510-8056-b4c04f4e3732\n", "0123456789abcdef0123456789abcdef\n",
         "4C4C4544-0042-3510-8056-B4C04F4E3732", "TMMV-4C4C4544004235108056B4C04F4E3732"},
        {"machine id", nullptr, "0123456789abcdef0123456789abcdef\n", "01234567-89AB-CDEF-0123-456789ABCDEF",
         "TMMV-0123456789ABCDEF0123456789ABCDEF"},
        {"malformed machine id", nullptr, "not-an-id\n", "", "TMMV-"},
        {"nothing", nullptr, nullptr, "", "TMMV-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::Sandbox root("facts");
        base::platform::set_system_facts_root(root.path());
        if (c.product_uuid) root.write("sys/class/dmi/id/product_uuid", c.product_uuid);
        if (c.machine_id) root.write("etc/machine-id", c.machine_id);
        EXPECT_EQ(c.uuid, base::platform::get_hardware_uuid());
        EXPECT_EQ(c.cuid, base::platform::get_cuid());
    }
}

TEST_F(SystemFactsTest, ModelProcessorVersionAndMemoryFromTheirFiles) {
    _root.write("sys/class/dmi/id/product_name", "ThinkPad X1\n");
    _root.write("proc/cpuinfo", "processor\t: 0\nvendor_id\t: GenuineIntel\nmodel name\t: Intel(R) Core(TM) i7\n"
                                "processor\t: 1\nmodel name\t: other\n");
    _root.write("etc/os-release", "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nVERSION_ID=\"12\"\n");
    _root.write("proc/meminfo", "MemTotal:       16000 kB\nMemFree:         1000 kB\nMemAvailable: 9000 kB\n"
                                "Active:          5000 kB\nInactive:        2000 kB\n");
    EXPECT_EQ("ThinkPad X1", base::platform::get_manufacturer());
    EXPECT_EQ("Intel(R) Core(TM) i7", base::platform::get_cpu_type());
    EXPECT_EQ("12.0.0", base::platform::get_system_version());
    EXPECT_FALSE(base::platform::is_system_low_version());
    std::uint64_t total = 0, free = 0;
    EXPECT_TRUE(base::platform::get_system_memory_info(total, free));
    EXPECT_EQ(16000u * 1024, total);
    EXPECT_EQ(3000u * 1024, free);

    struct Version {
        const char* release;
        bool low;
    };
    for (const Version& v : {Version{"10.12.6", true}, Version{"9.0", true}, Version{"10.13", false},
                             Version{"\"22.04\"", false}}) {
        SCOPED_TRACE(v.release);
        _root.write("etc/os-release", std::string("VERSION_ID=") + v.release + "\n");
        EXPECT_EQ(v.low, base::platform::is_system_low_version());
    }
    _root.write("etc/os-release", "NAME=x\n");
    _root.write("proc/sys/kernel/osrelease", "6.1.0-18-amd64\n");
    EXPECT_EQ("6.1.0", base::platform::get_system_version()) << "the kernel release without a distribution version";
}

TEST_F(SystemFactsTest, BatteryShareFromPowerSupply) {
    struct Case {
        const char* name;
        const char* type;
        const char* now;
        const char* full;
        int expected;
    };
    const Case cases[] = {
        {"a quarter", "Battery", "50", "200", 25},
        {"no maximum", "Battery", "50", "0", 100},
        {"above the maximum", "Battery", "300", "200", 100},
        {"unreadable", "Battery", "x", "200", 100},
        {"only mains", "Mains", "50", "200", 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::Sandbox root("facts");
        base::platform::set_system_facts_root(root.path());
        root.write("sys/class/power_supply/AC/type", "Mains\n");
        root.write("sys/class/power_supply/BAT0/type", std::string(c.type) + "\n");
        root.write("sys/class/power_supply/BAT0/energy_now", c.now);
        root.write("sys/class/power_supply/BAT0/energy_full", c.full);
        EXPECT_EQ(c.expected, base::platform::get_battery_percentage());
    }
    base::platform::set_system_facts_root(_root.path());
    EXPECT_EQ(100, base::platform::get_battery_percentage()) << "no power supply folder";
}

TEST_F(SystemFactsTest, ProcessorLoadIsTheBusyShareSinceThePreviousCall) {
    _root.write("proc/stat", "cpu  100 0 100 800 0 0 0\ncpu0 1 2 3 4\nbtime 1700000000\n");
    base::platform::get_cpu_usage();  // the first call of the process (or an earlier test) sets the baseline
    _root.write("proc/stat", "cpu  130 5 150 820 0 0 0\n");
    const int first = base::platform::get_cpu_usage();
    _root.write("proc/stat", "cpu  130 5 150 820 0 0 0\n");
    EXPECT_EQ(0, base::platform::get_cpu_usage()) << "nothing happened";
    _root.write("proc/stat", "cpu  160 9 170 870 0 0 0\n");
    EXPECT_EQ(50, base::platform::get_cpu_usage()) << "busy 50 (nice not counted), idle 50";
    EXPECT_EQ(80, first);
}

TEST(SystemFactsRealTest, ThisProcessStartedBeforeNowAndAfterBoot) {
    const std::int64_t start = base::platform::get_current_process_start_timems();
    const std::int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
    EXPECT_GT(start, now - 10 * 60 * 1000);
    EXPECT_LE(start, now + 1000);
    std::string country = "c", identifier = "i";
    base::platform::refresh_storefront_data_async();
    base::platform::get_apple_info(country, identifier);
    EXPECT_EQ("c", country);
    EXPECT_EQ("i", identifier);
}

}  // namespace
