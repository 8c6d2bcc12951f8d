// Cookie protection of plain-http requests through the host's signing functions, backed by
// the real libhalvard and its key exchange with the emulator, which signs a plain request in
// by its "Sdata" header. The enterprise edition never signs.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/http/http_engine.h"
#include "base/util/cookie_separator.h"
#include "merrowsdk/base/sync_sdk_entry.h"
#include "merrowsdk/setting/app_setting_manager.h"
#include "merrowsdk/utility/utility.h"
#include "tests/base_http/http_fixture.h"
#include "tests/merrowsdk_http/engine_host.h"
#include "tests/merrowsdk_services/recording_host.h"
#include "tools/emulator/service_emulator.h"
#include "tools/testkit/https_server.h"
#include "tools/testkit/sandbox.h"
#include "tools/testkit/wait_until.h"

namespace {

namespace fs = std::filesystem;
using merrow_http_test::set_host_setting;

// libhalvard as the host loads it.
struct Halvard {
    void* handle = nullptr;
    int (*init)() = nullptr;
    int (*uninit)() = nullptr;
    char* (*encrypt_uri)(const char*, const char*) = nullptr;
    void (*free_text)(char*) = nullptr;
};
Halvard g_halvard;

// The host's three functions, with what the engine handed them.
std::atomic<int> g_remove_switch{1};
std::atomic<int> g_sign_calls{0};
std::atomic<bool> g_sign_fails{false};
std::mutex g_seen_mutex;
std::string g_seen_uri;
std::string g_seen_cookies;

int host_sign(const char* uri, const char* cookies, char** out, int* length) {
    ++g_sign_calls;
    {
        std::lock_guard<std::mutex> lock(g_seen_mutex);
        g_seen_uri = uri;
        g_seen_cookies = cookies;
    }
    if (g_sign_fails) return 1;
    char* text = g_halvard.encrypt_uri(uri, cookies);
    if (text == nullptr) return 1;
    *out = text;
    *length = static_cast<int>(std::strlen(text));
    return 0;
}
void host_release(char* text) { g_halvard.free_text(text); }
int host_remove_switch() { return g_remove_switch.load(); }

class EngineRequestSigning : public ::testing::Test {
protected:
    void SetUp() override {
        emulator::EmulatorOptions options;
        options.tls = false;
        plain = std::make_unique<emulator::ServiceEmulator>(options);
        plain->start();
        secure.start();
        merrow_http_test::trust_ca(secure.certificates().ca_cert);
        // The exchange itself runs over https only: a side server answers for the plain one.
        side.route("POST", emulator::KeyExchangeService::kPath,
                   [this](const testkit::HttpRequest& r) { return plain->key_exchange().handle(r); });
        side.start();
        load_halvard();
        merrow_http_test::clear_host_settings();
        set_host_setting("a:application/enable_use_cookie_sec_library_v6", "1");
        ASSERT_EQ(host.start(), 0);
        ASSERT_EQ(utility::engine::get_app_setting_manager()->set_setting_function(
                      &merrow_http_test::get_host_setting, &merrow_http_test::put_host_setting,
                      &merrow_http_test::commit_host_settings),
                  0);
        engine = utility::engine::get_http_engine();
        ASSERT_TRUE(engine);
        tmuss = plain->users().by_uk("1001")->tmuss;
        // Requests signed with the fallback material are refused: wait for an issued key.
        ASSERT_TRUE(testkit::wait_until([&] {
            char* text = g_halvard.encrypt_uri("/", "TMUSS=x");
            const bool issued = text != nullptr && plain->key_exchange().issued_ticket(text);
            g_halvard.free_text(text);
            return issued;
        }));
        g_remove_switch = 1;
        g_sign_calls = 0;
        g_sign_fails = false;
    }
    void TearDown() override {
        engine.reset();
        host.stop();
        if (g_halvard.handle != nullptr) {
            g_halvard.uninit();
            ::dlclose(g_halvard.handle);
            g_halvard = Halvard();
        }
    }

    void load_halvard() {
        const fs::path folder = box.file("lib");
        fs::create_directories(folder);
        fs::copy_file(HALVARD_LIBRARY_FILE, folder / "libhalvard.so", fs::copy_options::overwrite_existing);
        std::ofstream(folder / "halvard.json")
            << "{\"exkey_host\":\"" << side.base_url().substr(8) << "\",\"ca_file\":\"" << side.certificates().ca_cert
            << "\",\"verification_key\":\"" << plain->key_exchange().verification_key_hex()
            << "\",\"fallback_aes_key\":\"000102030405060708090a0b0c0d0e0f\",\"fallback_ticket\":\""
            << std::string(96, 'a') << "\"}\n";
        g_halvard.handle = ::dlopen((folder / "libhalvard.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(g_halvard.handle, nullptr) << ::dlerror();
        g_halvard.init = reinterpret_cast<int (*)()>(::dlsym(g_halvard.handle, "halvard_init"));
        g_halvard.uninit = reinterpret_cast<int (*)()>(::dlsym(g_halvard.handle, "halvard_uninit"));
        g_halvard.encrypt_uri =
            reinterpret_cast<char* (*)(const char*, const char*)>(::dlsym(g_halvard.handle, "halvard_encrypt_uri"));
        g_halvard.free_text = reinterpret_cast<void (*)(char*)>(::dlsym(g_halvard.handle, "halvard_free"));
        ASSERT_TRUE(g_halvard.init && g_halvard.uninit && g_halvard.encrypt_uri && g_halvard.free_text);
        g_halvard.init();
    }

    // One request; the emulator's record of it.
    emulator::CallRecord request(emulator::ServiceEmulator& service, const std::vector<std::string>& lines) {
        std::string cookies;
        for (const std::string& line : lines) {
            if (!cookies.empty()) cookies += base::http::HTTPENGINE_COOKIE_SEPERATOR;
            cookies += line;
        }
        const std::size_t before = service.calls().since(0).size();
        auto recorder = std::make_shared<http_test::Recorder>();
        std::int32_t id = 0;
        EXPECT_EQ(engine->download_to_memory(service.root() + kTarget.substr(1), cookies, {}, recorder->callback(), &id),
                  0);
        EXPECT_TRUE(recorder->wait_for(1));
        const auto calls = service.calls().since(0);
        return calls.size() > before ? calls.back() : emulator::CallRecord();
    }
    std::string tmuss_line() const { return "TMUSS=" + tmuss + ";domain=127.0.0.1"; }
    static std::string seen_uri() {
        std::lock_guard<std::mutex> lock(g_seen_mutex);
        return g_seen_uri;
    }
    static std::string seen_cookies() {
        std::lock_guard<std::mutex> lock(g_seen_mutex);
        return g_seen_cookies;
    }

    const std::string kTarget = "/cms/fgid?method=query&fid=1";
    testkit::Sandbox box{"merrowsdk_signing"};
    std::unique_ptr<emulator::ServiceEmulator> plain;
    emulator::ServiceEmulator secure;
    testkit::HttpsServer side;
    merrow_test::RecordingHost host;
    boost::shared_ptr<base::http::HttpEngine> engine;
    std::string tmuss;
};

#if defined(MERROW_EDITION_PERSONAL)

TEST_F(EngineRequestSigning, PlainHttpRequestsCarrySdataByTheRules) {
    ASSERT_EQ(merrow_set_http_sec_fcn(&host_sign, &host_release, &host_remove_switch), 0);
    const std::string lang = "lang=en;domain=127.0.0.1";
    struct Row {
        const char* name;
        bool https;
        std::vector<std::string> lines;
        int remove_switch;
        bool sign_fails;
        std::string enabled;     // enable_use_cookie_sec_library_v6
        std::string white_list;  // can_plain_cookie_white_list
        std::vector<std::string> cookies_sent;
        bool sdata;
        std::string uk;
        int sign_calls;
        std::string signed_cookies;  // "" when not checked
    };
    const std::string t = "TMUSS=" + tmuss;
    const std::vector<Row> rows = {
        {"https: plain cookies, never Sdata", true, {tmuss_line(), lang}, 1, false, "1", "", {"TMUSS", "lang"}, false,
         "1001", 0, ""},
        {"http, a sensitive cookie for this host, switch 1: Sdata only", false, {tmuss_line(), lang}, 1, false, "1", "",
         {}, true, "1001", 1, t + "; lang=en"},
        {"switch 0: Sdata and the cookies that may travel in the clear", false, {tmuss_line(), lang}, 0, false, "1", "",
         {"lang"}, true, "1001", 1, t + "; lang=en"},
        {"no sensitive cookie: nothing signed", false, {lang}, 1, false, "1", "", {"lang"}, false, "", 0, ""},
        {"a secure line and another host's cookie are not signed", false,
         {tmuss_line(), "STOKEN=s;domain=127.0.0.1; secure", "lang=en;domain=www.tolmeracumbrel.com"}, 1, false, "1",
         "", {}, true, "1001", 1, t},
        {"a white-listed path is not protected", false, {tmuss_line(), lang}, 1, false, "1", "x|cms/fgid", {"lang"},
         false, "", 0, ""},
        {"an empty setting turns protection off", false, {tmuss_line(), lang}, 1, false, "", "", {"lang"}, false, "",
         0, ""},
        {"signing fails: the sensitive cookie stays out", false, {tmuss_line(), lang}, 1, true, "1", "", {"lang"},
         false, "", 1, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        g_remove_switch = row.remove_switch;
        g_sign_fails = row.sign_fails;
        g_sign_calls = 0;
        set_host_setting("a:application/enable_use_cookie_sec_library_v6", row.enabled);
        set_host_setting("a:application/can_plain_cookie_white_list", row.white_list);
        const auto call = request(row.https ? secure : *plain, row.lines);
        EXPECT_EQ(call.target, kTarget);
        EXPECT_EQ(call.cookies, row.cookies_sent);
        EXPECT_EQ(call.sdata, row.sdata);
        EXPECT_EQ(call.uk, row.uk);
        EXPECT_EQ(g_sign_calls.load(), row.sign_calls);
        if (row.sign_calls > 0) {
            EXPECT_EQ(seen_uri(), kTarget) << "the path and query, no scheme or host";
        }
        if (!row.signed_cookies.empty()) {
            EXPECT_EQ(seen_cookies(), row.signed_cookies);
        }
    }
    // The engine's log is searched: no cookie, URL or signature in it.
    host.drain_worker();
    EXPECT_EQ(host.count_lines(tmuss), 0u);
    EXPECT_EQ(host.count_lines("fgid"), 0u);
    EXPECT_EQ(host.count_lines("URI_SHA1"), 0u);
}

TEST_F(EngineRequestSigning, TheExportAnswersTheEnginesResultAndARefusedSetKeepsTheStoredOne) {
    EXPECT_EQ(merrow_set_http_sec_fcn(&host_sign, nullptr, &host_remove_switch), 1) << "nothing stored yet";
    auto call = request(*plain, {tmuss_line()});
    EXPECT_FALSE(call.sdata);
    EXPECT_EQ(g_sign_calls.load(), 0);
    EXPECT_TRUE(call.cookies.empty()) << "an unprotected login cookie never goes in the clear";

    ASSERT_EQ(merrow_set_http_sec_fcn(&host_sign, &host_release, &host_remove_switch), 0);
    EXPECT_EQ(merrow_set_http_sec_fcn(nullptr, &host_release, &host_remove_switch), 1);
    call = request(*plain, {tmuss_line()});
    EXPECT_TRUE(call.sdata) << "the complete set stored before still signs";
    EXPECT_EQ(call.uk, "1001");

    engine.reset();
    host.stop();
    EXPECT_EQ(merrow_set_http_sec_fcn(&host_sign, &host_release, &host_remove_switch), 1) << "no engine";
}

#else

TEST_F(EngineRequestSigning, TheEnterpriseEditionNeverSigns) {
    ASSERT_EQ(engine->set_http_sec_fcn(&host_sign, &host_release, &host_remove_switch), 0);
    const auto call = request(*plain, {tmuss_line(), "lang=en;domain=127.0.0.1"});
    EXPECT_FALSE(call.sdata);
    EXPECT_EQ(g_sign_calls.load(), 0);
    EXPECT_EQ(call.cookies, std::vector<std::string>{"lang"}) << "the login cookie is not sent over plain http";
}

#endif

}  // namespace
