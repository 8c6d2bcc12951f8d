#include "base/platform/create_pc_guid.h"

#include <map>
#include <string>

#include <gtest/gtest.h>

#include "base/platform/system_facts.h"
#include "tools/testkit/sandbox.h"

namespace {

struct Adapter {
    const char* type;
    const char* address;
    bool device;
};

TEST(CreatePCGuidTest, TheAdapterIsChosenByNameAndOnlyForTheNewScheme) {
    const std::string zeros(32, '0');
    struct Case {
        const char* name;
        std::map<std::string, Adapter> adapters;
        bool new_scheme;
        bool seen;
        std::string guid;
    };
    const Case cases[] = {
        {"old scheme never uses the address",
         {{"en1", {"1", "aa:bb:cc:dd:ee:01", true}}}, false, true, "M_0_C_" + zeros},
        {"en1 before en5", {{"en5", {"1", "aa:bb:cc:dd:ee:05", true}}, {"en1", {"1", "aa:bb:cc:dd:ee:01", true}}},
         true, true, "M_AABBCCDDEE01_C_" + zeros},
        {"a physical adapter stands in for en0..en4",
         {{"veth0", {"1", "02:00:00:00:00:09", false}}, {"enp3s0", {"1", "0a:1b:2c:3d:4e:5f", true}}}, true, true,
         "M_0A1B2C3D4E5F_C_" + zeros},
        {"only virtual adapters", {{"veth0", {"1", "02:00:00:00:00:09", false}}}, true, true, "M_0_C_" + zeros},
        {"no Ethernet adapter", {{"lo", {"772", "00:00:00:00:00:00", false}}}, true, false, "M_0_C_" + zeros},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::Sandbox root("net");
        root.write("sys/class/net/.keep", "");
        for (const auto& [name, adapter] : c.adapters) {
            root.write("sys/class/net/" + name + "/type", std::string(adapter.type) + "\n");
            root.write("sys/class/net/" + name + "/address", std::string(adapter.address) + "\n");
            if (adapter.device) root.write("sys/class/net/" + name + "/device/vendor", "0x8086\n");
        }
        base::platform::set_system_facts_root(root.path());
        std::string mac;
        EXPECT_EQ(c.seen, base::platform::CreatePCGuid::get_adapter_mac(mac, c.new_scheme));
        std::string guid;
        EXPECT_TRUE(base::platform::CreatePCGuid::get_pc_guid(guid, c.new_scheme));
        EXPECT_EQ(c.guid, guid);
        base::platform::set_system_facts_root("");
    }
}

}  // namespace
