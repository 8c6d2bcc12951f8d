#include <dlfcn.h>

#include <boost/filesystem/operations.hpp>

#include "base/platform/platform_library.h"
#include "base/qlm/library_manager.h"
#include "tests/base_runtime/runtime_fixture.h"

namespace platform = base::platform;

namespace {

std::string agent_beside_us() {
    return platform::get_current_librray_path() + "libkallunagent.so";
}

bool loaded(const std::string& path) {
    void* handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (handle == nullptr) {
        return false;
    }
    dlclose(handle);
    return true;
}

class LibraryManagerTest : public runtime_test::AgentFixture {
protected:
    void SetUp() override {
        AgentFixture::SetUp();
        _manager = utility::get_library_manager();
        ASSERT_TRUE(_manager);
    }
    void TearDown() override {
        _manager.reset();
        base::qlm::LibraryManager::set_local_player_mode(false);
        AgentFixture::TearDown();
    }
    boost::shared_ptr<base::qlm::LibraryManager> _manager;
};

TEST_F(LibraryManagerTest, LookupsAnswerByIdAndSymbol) {
    struct Case {
        const char* name;
        std::uint32_t id;
        const char* symbol;
        BrowserCode expected;
    };
    const Case cases[] = {
        {"registered agent symbol", platform::kLibraryKallunAgent, "kallun_agent_log", 0},
        {"instant report symbol", platform::kLibraryKallunAgent, "kallun_agent_instant_report", 0},
        {"missing symbol", platform::kLibraryKallunAgent, "kallun_agent_no_such_thing", 1},
        {"id never registered", platform::kLibraryLocalPlayer, "kallun_agent_log", 1},
        {"registered file not installed", platform::kLibraryKernel, "kernel_init", 1},
        {"empty symbol name", platform::kLibraryKallunAgent, "", 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        void* address = reinterpret_cast<void*>(0x1);
        EXPECT_EQ(c.expected, _manager->get_proc_addr(c.id, c.symbol, &address));
        if (c.expected == 0) {
            EXPECT_NE(nullptr, address);
        } else if (c.expected == 1) {
            EXPECT_EQ(nullptr, address);
        }
    }
    EXPECT_EQ(7, _manager->get_proc_addr(platform::kLibraryKallunAgent, "kallun_agent_log", nullptr));
    EXPECT_FALSE(_manager->get_is_personal());
    EXPECT_EQ(0, _manager->run_library("--anything"));
    EXPECT_EQ(0, _manager->call_ipc_function(base::qlm::REMOTE_PROCESS_KALLUN_AGENT, "send_action_message", "{}"));
}

TEST_F(LibraryManagerTest, ALibraryIsOpenedOnceAndClosedByUnloadAndUninitialize) {
    const std::string path = agent_beside_us();
    void* address = nullptr;
    ASSERT_EQ(0, _manager->get_proc_addr(platform::kLibraryKallunAgent, "kallun_agent_log", &address));
    ASSERT_EQ(0, _manager->get_proc_addr(platform::kLibraryKallunAgent, "kallun_agent_random_logid", &address));
    EXPECT_TRUE(loaded(path));
    EXPECT_EQ(0, _manager->unload_library(platform::kLibraryKallunAgent));
    EXPECT_FALSE(loaded(path)) << "one unload closes it: the two lookups opened it once";
    EXPECT_EQ(0, _manager->unload_library(platform::kLibraryKallunAgent)) << "not loaded: nothing to do";
    EXPECT_EQ(1, _manager->unload_library(4242));

    ASSERT_EQ(0, _manager->load_library(platform::kLibraryKallunAgent));
    EXPECT_TRUE(loaded(path));
    g_object_library_manager.uninitialize();
    EXPECT_FALSE(loaded(path));
    EXPECT_FALSE(utility::get_library_manager());
    EXPECT_EQ(1, _manager->get_proc_addr(platform::kLibraryKallunAgent, "kallun_agent_log", &address))
        << "the table is empty after uninitialize";
}

TEST_F(LibraryManagerTest, RegistrationKeepsTheFirstPathAndRetriesAMissingFile) {
    const std::string late = _sandbox.file("late/libkallunagent.so");
    EXPECT_EQ(1, _manager->register_library(platform::kLibraryKallunAgent, late)) << "already registered";
    EXPECT_EQ(7, _manager->register_library(4242, ""));
    ASSERT_EQ(0, _manager->register_library(4242, late));
    void* address = nullptr;
    EXPECT_EQ(1, _manager->get_proc_addr(4242, "kallun_agent_log", &address));
    EXPECT_EQ(1, _manager->get_proc_addr(4242, "kallun_agent_log", &address));
    boost::filesystem::create_directories(_sandbox.file("late"));
    boost::filesystem::copy_file(agent_beside_us(), late);
    EXPECT_EQ(0, _manager->get_proc_addr(4242, "kallun_agent_log", &address)) << "each lookup tries again";
    EXPECT_EQ(0, _manager->unregister_library(4242));
    EXPECT_EQ(1, _manager->unregister_library(4242));
    EXPECT_EQ(1, _manager->get_proc_addr(4242, "kallun_agent_log", &address));
}

TEST_F(LibraryManagerTest, AFileThatDoesNotLoadIsReportedOutsideTheAgentForTheAgent) {
    const std::string broken = _sandbox.write("libbroken.so", "not a library");
    const std::string broken_agent = _sandbox.write("other/libkallunagent.so", "not a library either");
    ASSERT_EQ(0, _manager->register_library(4300, broken));
    ASSERT_EQ(0, _manager->register_library(4301, broken_agent));
    void* address = nullptr;
    testing::internal::CaptureStdout();
    EXPECT_EQ(1, _manager->get_proc_addr(4300, "f", &address));
    EXPECT_EQ(1, _manager->get_proc_addr(4301, "f", &address));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, out.find("open_library" + broken_agent)) << out;
    EXPECT_EQ(std::string::npos, out.find(broken + " ")) << out;
    const auto logged = records_with("open_library " + broken + " ");
    ASSERT_EQ(1u, logged.size());
    EXPECT_EQ(64, logged[0].level());
    EXPECT_TRUE(records_with(broken_agent).empty()) << "the agent's own failure never goes to the agent";
}

TEST_F(LibraryManagerTest, LocalPlayerModeRegistersOnlyTheVideoLibrary) {
    g_object_library_manager.uninitialize();
    base::qlm::LibraryManager::set_local_player_mode(true);
    ASSERT_EQ(0, g_object_library_manager.initialize());
    _manager = utility::get_library_manager();
    ASSERT_TRUE(_manager);
    EXPECT_EQ(1, _manager->register_library(platform::kLibrarySorvel, "/x")) << "1011 is registered";
    void* address = nullptr;
    EXPECT_EQ(1, _manager->get_proc_addr(platform::kLibraryKallunAgent, "kallun_agent_log", &address));
    EXPECT_EQ(0, _manager->register_library(platform::kLibraryKernel, "/x")) << "1000 was not registered";
}

TEST(PlatformLibraryTest, FoldersAndNullHandles) {
    const std::string folder = platform::get_current_librray_path();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ('/', folder.back());
    EXPECT_TRUE(boost::filesystem::exists(folder + "base_runtime_test")) << folder;
    const std::string parent = boost::filesystem::path(folder).parent_path().parent_path().string() + "/";
    EXPECT_EQ(parent + "Resources/", platform::get_res_file_path());
    EXPECT_EQ(parent + "PlugIns/", platform::get_plugin_file_path());
    EXPECT_EQ(nullptr, platform::open_library(""));
    EXPECT_EQ(1, platform::close_library(nullptr));
    EXPECT_EQ(nullptr, platform::get_library_func_addr(nullptr, "kallun_agent_log"));
    EXPECT_EQ(1, platform::register_library()) << "no library manager";
}

}  // namespace
