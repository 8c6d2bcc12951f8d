// The request-security manager over the real libhalvard, whose key exchange is the
// emulator's: lazy start, the start-time record, the rollout rule, and the emulator's
// sign-in by the enciphered cookie alone.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/http/http_engine.h"
#include "base/kernel_services.h"
#include "base/platform/platform_library.h"
#include "base/qlm/library_manager.h"
#include "base/util/rollout_helpers.h"
#include "quayforge/sdk/kernel/halvard_manager.h"
#include "standins/kallunagent/kallun_agent.h"
#include "tests/base_http/http_fixture.h"
#include "tests/quayforge_sdk/sdk_fixture.h"
#include "tools/emulator/service_emulator.h"
#include "tools/testkit/http_fetch.h"
#include "tools/testkit/wait_until.h"

namespace {

namespace fs = std::filesystem;

class HalvardManagerTest : public sdk_test::SdkFixture {
protected:
    void SetUp() override {
        SdkFixture::SetUp();
        ASSERT_EQ(0, g_object_halvard_manager.initialize());
    }
    void TearDown() override {
        g_object_halvard_manager.uninitialize();
        SdkFixture::TearDown();
    }

    // libhalvard in a folder of its own with a configuration for this key exchange.
    void place_library(const std::string& exchange_host, const std::string& ca_file,
                       const emulator::KeyExchangeService& service) {
        const fs::path folder = box.file("lib");
        fs::create_directories(folder);
        fs::copy_file(HALVARD_LIBRARY_FILE, folder / "libhalvard.so", fs::copy_options::overwrite_existing);
        std::ofstream(folder / "halvard.json")
            << "{\"exkey_host\":\"" << exchange_host << "\",\"ca_file\":\"" << ca_file
            << "\",\"verification_key\":\"" << service.verification_key_hex()
            << "\",\"fallback_aes_key\":\"000102030405060708090a0b0c0d0e0f\",\"fallback_ticket\":\""
            << std::string(96, 'a') << "\"}\n";
        replace_library((folder / "libhalvard.so").string());
    }
    static void replace_library(const std::string& path) {
        auto manager = utility::get_library_manager();
        ASSERT_TRUE(manager);
        (void)manager->unregister_library(base::platform::kLibraryHalvard);
        ASSERT_EQ(0, manager->register_library(base::platform::kLibraryHalvard, path));
    }

    // Agent lines whose text holds the needle.
    std::vector<std::string> agent_lines(const std::string& needle) const {
        std::vector<std::string> found;
        std::ifstream file(box.file("agent.log"));
        for (std::string line; std::getline(file, line);) {
            if (line.find(needle) != std::string::npos) found.push_back(line);
        }
        return found;
    }
    bool wait_for_lines(const std::string& needle, std::size_t count) const {
        return testkit::wait_until([&] { return agent_lines(needle).size() >= count; });
    }

    emulator::KeyExchangeService& exchange() { return emulator.key_exchange(); }
    // The encrypted text once it carries a key the exchange issued (fallback material before).
    std::string encrypt_with_issued_key(const std::string& uri, const std::string& cookie) {
        std::string text;
        testkit::wait_until([&] {
            text = base::util::halvard_encrypt_uri(uri, cookie);
            return !text.empty() && exchange().issued_ticket(text);
        });
        return text;
    }

    emulator::ServiceEmulator emulator;
};

TEST_F(HalvardManagerTest, WithoutTheLibraryEveryEncryptionTriesAgainAndAnswersNothing) {
    replace_library(box.file("missing/libhalvard.so"));
    auto manager = g_object_halvard_manager.get();
    ASSERT_TRUE(manager);
    EXPECT_EQ("", manager->encrypt_uri("/rest/list", "TMUSS=t"));
    EXPECT_EQ("", manager->encrypt_cookie("TMUSS=t"));
    EXPECT_EQ("", base::util::halvard_encrypt_uri("/rest/list", "TMUSS=t"));
    EXPECT_EQ("", manager->get_version());
    ASSERT_TRUE(wait_for_lines("Failed to initialize HalvardManager, error: 5", 3));
    EXPECT_TRUE(wait_for_lines("ASSERT FAIL @", 3));
    EXPECT_EQ(3u, agent_lines("type=halvard_init_elapsed").size()) << "one start-time record per attempt";
    EXPECT_TRUE(agent_lines("Failed to HalvardWrapper").empty()) << "a missing library is not the library's code";
}

TEST_F(HalvardManagerTest, FirstEncryptionStartsTheLibraryAgainstTheEmulatorOnce) {
    emulator.start();
    // The exchange's address comes from the emulator's root: "https://127.0.0.1:<port>/".
    const std::string root = emulator.root();
    place_library(root.substr(8, root.size() - 9), emulator.certificates().ca_cert, exchange());

    const std::string uri = "/rest/2.0/xpan/file?method=list&dir=%2F";
    const std::string text = encrypt_with_issued_key(uri, "TMUSS=tok; STOKEN=st");
    ASSERT_FALSE(text.empty());
    EXPECT_EQ("URI_SHA1=" + weburl_test::sha1_hex(uri) + "; TMUSS=tok; STOKEN=st", exchange().decrypt(text));
    EXPECT_GE(exchange().requests(), 1);

    auto manager = g_object_halvard_manager.get();
    const std::string cookie = manager->encrypt_cookie("TMUSS=tok");
    EXPECT_EQ("TMUSS=tok", exchange().decrypt(cookie));
    EXPECT_EQ("0.1.5", manager->get_version());

    ASSERT_TRUE(wait_for_lines("type=halvard_init_elapsed", 1));
    const auto records = agent_lines("type=halvard_init_elapsed");
    ASSERT_EQ(1u, records.size()) << "no start after the first success";
    EXPECT_NE(std::string::npos, records[0].find("\tuser_statistic::opstat\t"));
    const auto at = records[0].find("bhv_ext={\"time_duration\":");
    ASSERT_NE(std::string::npos, at);
    EXPECT_NE('-', records[0][at + 26]) << "a duration is never negative";
    EXPECT_NE(std::string::npos, records[0].find("op=http_engine_page@#type=halvard_init_elapsed@#count=1@#bhv_ext="));
}

TEST_F(HalvardManagerTest, RolloutFollowsTheSignedInUserKeyAndTheSetting) {
    struct Case {
        const char* uk;
        const char* percent;  // nullptr: no setting
        bool removed;
    };
    const Case cases[] = {
        {"12499", nullptr, false},      {"12499", "0", false},      {"12499", "10000", true},
        {"9999", "10000", true},        {"12499", "2500", true},    {"12500", "2500", false},
        {"0", "10000", false},          {"12ab", "10000", false},   {"-5", "10000", false},
        {"99999999999999999999", "10000", false},
    };
    auto manager = g_object_halvard_manager.get();
    auto table = weburl::get_weburlmanager();
    ASSERT_TRUE(table);
    EXPECT_FALSE(manager->enable_remove_plain_cookie_data()) << "nobody signed in";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.uk) + " at " + (c.percent ? c.percent : "none"));
        if (c.percent) {
            store().put("application", "enable_remove_plain_cookie_data_percent", c.percent);
        } else {
            store().erase("application", "enable_remove_plain_cookie_data_percent");
        }
        ASSERT_EQ(0, table->init_internal_state(login_json(c.uk, "sk")));
        EXPECT_EQ(c.removed, manager->enable_remove_plain_cookie_data());
        EXPECT_EQ(c.removed, base::util::enable_remove_plain_cookie_data()) << "the HTTP engine's helper agrees";
        ASSERT_EQ(0, table->clear_internal_state_task());
    }
}

TEST_F(HalvardManagerTest, AStoppedManagerLeavesTheEngineWithoutRequestSecurity) {
    g_object_halvard_manager.uninitialize();
    EXPECT_FALSE(base::kernel::get_request_security_manager());
    EXPECT_EQ("", base::util::halvard_encrypt_uri("/rest/list", "TMUSS=t"));
    EXPECT_FALSE(base::util::enable_remove_plain_cookie_data());
}

// The emulator serving plain http, its key exchange on a TLS side server (the library talks
// to the exchange over https only).
TEST_F(HalvardManagerTest, PlainEmulatorSignsInByTheEncipheredCookieAlone) {
    emulator::EmulatorOptions options;
    options.tls = false;
    emulator::ServiceEmulator plain(options);
    plain.start();
    testkit::HttpsServer side;
    side.route("POST", emulator::KeyExchangeService::kPath,
               [&](const testkit::HttpRequest& r) { return plain.key_exchange().handle(r); });
    side.start();
    const std::string side_root = side.base_url();
    place_library(side_root.substr(8), side.certificates().ca_cert, plain.key_exchange());

    const auto alice = plain.users().by_uk("1001");
    ASSERT_TRUE(alice);
    const std::string target = "/cms/fgid?method=query&fid=1";
    std::string sdata;
    ASSERT_TRUE(testkit::wait_until([&] {
        sdata = base::util::halvard_encrypt_uri(target, "TMUSS=" + alice->tmuss);
        return !sdata.empty() && plain.key_exchange().issued_ticket(sdata);
    }));

    testkit::HttpFetch client;
    const std::string url = plain.root() + target.substr(1);
    EXPECT_EQ(403, client.get(url).status) << "no login at all";

    client.headers = {"Sdata: " + sdata};
    const auto signed_in = client.get(url);
    EXPECT_NE(403, signed_in.status) << signed_in.body;
    EXPECT_EQ(std::string::npos, signed_in.body.find("login cookie")) << signed_in.body;

    // Bound to its target: the same text on another request, or a stranger's token, is refused.
    EXPECT_EQ(403, client.get(plain.root() + "cms/fgid?method=query&fid=2").status);
    std::string stranger;
    ASSERT_TRUE(testkit::wait_until([&] {
        stranger = base::util::halvard_encrypt_uri(target, "TMUSS=nobody");
        return plain.key_exchange().issued_ticket(stranger);
    }));
    client.headers = {"Sdata: " + stranger};
    EXPECT_EQ(403, client.get(url).status);
    client.headers = {"Sdata: not-a-cipher-text"};
    EXPECT_EQ(403, client.get(url).status);
}

// The kernel's own HTTP engine on plain http never sends the login cookie in the clear; with
// the request-security manager running, the cookie travels only enciphered and the plain
// emulator signs the request in by it.
TEST_F(HalvardManagerTest, TheHttpEngineSignsInOnPlainHttpThroughSdataOnly) {
    emulator::EmulatorOptions options;
    options.tls = false;
    emulator::ServiceEmulator plain(options);
    plain.start();
    testkit::HttpsServer side;
    side.route("POST", emulator::KeyExchangeService::kPath,
               [&](const testkit::HttpRequest& r) { return plain.key_exchange().handle(r); });
    side.start();
    place_library(side.base_url().substr(8), side.certificates().ca_cert, plain.key_exchange());
    store().put("application", "enable_remove_plain_cookie_data_percent", "10000");
    ASSERT_EQ(0, weburl::get_weburlmanager()->init_internal_state(login_json("1001", "sk")));
    const auto alice = plain.users().by_uk("1001");
    ASSERT_TRUE(alice);
    ASSERT_TRUE(testkit::wait_until([&] {
        return plain.key_exchange().issued_ticket(base::util::halvard_encrypt_uri("/", "TMUSS=x"));
    }));

    ASSERT_EQ(0, g_object_http_engine.initialize());
    auto engine = utility::get_http_engine();
    ASSERT_TRUE(engine);
    const std::string cookies = "TMUSS=" + alice->tmuss + "; domain=127.0.0.1";
    const std::string url = plain.root() + "cms/fgid?method=query&fid=1";
    auto fetch = [&] {
        auto recorder = std::make_shared<http_test::Recorder>();
        std::int32_t id = 0;
        EXPECT_EQ(0, engine->download_to_memory(url, cookies, {}, recorder->callback(), &id));
        EXPECT_TRUE(recorder->wait_for(1));
        const auto outcomes = recorder->outcomes();
        return outcomes.empty() ? 0 : outcomes[0].status;
    };
    const int with_security = fetch();
    EXPECT_NE(0, with_security);
    EXPECT_NE(403, with_security) << "signed in by Sdata";

    g_object_halvard_manager.uninitialize();
    EXPECT_EQ(403, fetch()) << "without request security the plain request carries no login";
    engine.reset();
    g_object_http_engine.uninitialize();
}

}  // namespace
