// The kernel loaded by the test host as the user-interface host loads it, against the
// service emulator's accounts.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/setting/settings_envelope.h"
#include "tools/emulator/service_emulator.h"
#include "tools/testkit/child_process.h"
#include "tools/testkit/sandbox.h"
#include "tools/testkit/test_ca.h"

namespace {

std::string build_dir() { return std::getenv("CUMBREL_BUILD_DIR"); }
std::string kernel_path() { return build_dir() + "/TolmeraCumbrel.app/Contents/Frameworks/libquayforge.so"; }

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

size_t count_lines(const std::vector<std::string>& lines, const std::string& needle) {
    size_t n = 0;
    for (const auto& line : lines) n += line.find(needle) != std::string::npos ? 1 : 0;
    return n;
}

class KernelSession : public ::testing::Test {
protected:
    void SetUp() override {
        service_ = std::make_unique<emulator::ServiceEmulator>();
        service_->start();
        write_debug_settings("[application]\nis_log_callback=true\n");
        sandbox_.write("config.json", R"({"channel":"t","ua":"testhost","app_version":"1.3.6.45","devuid":"d1"})");
    }

    void write_debug_settings(const std::string& ini) {
        std::string sealed;
        ASSERT_TRUE(base::setting::SettingsEnvelope::seal(ini, base::setting::SettingFamily::kDebug, sealed));
        sandbox_.write("data/TolmeraCumbrel/DebugSet.db", sealed);
    }

    std::string login_file(const std::string& uk) {
        return sandbox_.write("login-" + uk + ".json", service_->users().by_uk(uk)->login_json().dump());
    }

    // Runs the test host to its end and answers its output lines.
    std::vector<std::string> run(std::vector<std::string> args) {
        args.insert(args.begin(), kernel_path());
        args.insert(args.begin(), build_dir() + "/tools/testhost/testhost");
        const std::string log = sandbox_.file("host-" + std::to_string(++runs_) + ".log");
        testkit::ChildProcess host(args, log,
                                   {{"XDG_DATA_HOME", sandbox_.file("data")},
                                    {"KALLUN_AGENT_LOG_FILE", sandbox_.file("kallun.log")},
                                    {"TOLMERA_KERNEL_RECORD", sandbox_.file("p2p-params.log")}});
        exit_status_ = host.wait_exit(std::chrono::seconds(60));
        std::ifstream in(log);
        std::stringstream text;
        text << in.rdbuf();
        if (exit_status_ != 0) {
            std::string shown;
            for (const auto& line : lines_of(text.str())) {
                if (line.rfind("LOG ", 0) != 0 && line.find("boost::") == std::string::npos) shown += line + "\n";
            }
            ADD_FAILURE() << "host exit " << exit_status_ << "\n" << shown;
        }
        return lines_of(text.str());
    }

    testkit::Sandbox sandbox_;
    std::unique_ptr<emulator::ServiceEmulator> service_;
    int exit_status_ = -1;
    int runs_ = 0;
};

TEST_F(KernelSession, BothStartModesRunAndFinishExitOnce) {
    struct Mode {
        const char* name;
        std::vector<std::string> extra;
        const char* settings_file;
    };
    const Mode modes[] = {
        {"normal", {}, "AppSettingApp.dat"},
        {"video player", {"--cmdline", "TolmeraCumbrel|--mode=video_player"}, "LocalVideoAppSetting.dat"},
    };
    for (const Mode& mode : modes) {
        SCOPED_TRACE(mode.name);
        std::vector<std::string> args = {"--config", sandbox_.file("config.json"), "--login", login_file("1001")};
        args.insert(args.end(), mode.extra.begin(), mode.extra.end());
        const auto lines = run(args);
        EXPECT_EQ(exit_status_, 0);
        EXPECT_EQ(count_lines(lines, "RESULT global_init 0"), 1u);
        EXPECT_EQ(count_lines(lines, "RESULT set_config 0"), 1u);
        EXPECT_EQ(count_lines(lines, "EXIT "), 1u);
        EXPECT_EQ(count_lines(lines, "EXIT 1"), 1u);
        EXPECT_GT(count_lines(lines, "LOG "), 0u) << "log lines reach the host";
        std::ifstream settings(sandbox_.file("data/TolmeraCumbrel/") + mode.settings_file);
        EXPECT_TRUE(settings.good()) << "the mode's settings file is written at sign-out or exit";
    }
}

TEST_F(KernelSession, LoginAnswersAndSecondLoginClearsFirst) {
    const std::string bad_uk = sandbox_.write("no-sign-key.json",
                                              R"({"uk":"1002","cookies":["TMUSS=x"],"tmuss":"t"})");
    const auto lines = run({"--login", login_file("1001"), "--login", bad_uk, "--login", login_file("1002")});
    EXPECT_EQ(exit_status_, 0);
    std::vector<std::string> results;
    for (const auto& line : lines) {
        if (line.rfind("RESULT set_login_state", 0) == 0) results.push_back(line);
    }
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0], "RESULT set_login_state 0");
    EXPECT_EQ(results[1], "RESULT set_login_state 7");
    EXPECT_EQ(results[2], "RESULT set_login_state 0");
    // The refused login cleared the first user; the third login finds nobody signed in.
    EXPECT_EQ(count_lines(lines, "already login"), 1u);
}

TEST_F(KernelSession, UnreadableLoginTextIsRefusedWithoutBeingLogged) {
    const std::string broken = sandbox_.write("broken.json", R"({"uk":"1001","cookies":["TMUSS=SECRETCOOKIE")");
    const auto lines = run({"--login", broken});
    EXPECT_EQ(exit_status_, 0);
    EXPECT_EQ(count_lines(lines, "RESULT set_login_state 7"), 1u);
    EXPECT_EQ(count_lines(lines, "SECRETCOOKIE"), 0u);
}

// The library loaded into this process: only the kernel's flat interface is visible, and
// every export checks its arguments before it needs a running kernel.
class KernelLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        handle_ = dlopen(kernel_path().c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle_, nullptr) << dlerror();
    }
    template <typename F>
    F fn(const char* name) {
        return reinterpret_cast<F>(dlsym(handle_, name));
    }
    void* handle_ = nullptr;
};

TEST_F(KernelLibrary, ExportsOnlyTheFlatInterface) {
    FILE* pipe = popen(("nm -D --defined-only " + kernel_path()).c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char buffer[512];
    size_t exports = 0;
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        std::istringstream line(buffer);
        std::string address, kind, name;
        line >> address >> kind >> name;
        SCOPED_TRACE(name);
        EXPECT_TRUE(name.rfind("quayforge_", 0) == 0 || name == "_Z12internal_log8LogClassPKcS1_z");
        ++exports;
    }
    pclose(pipe);
    EXPECT_GT(exports, 10u);
}

TEST_F(KernelLibrary, BadArgumentsAreRefused) {
    using InitFn = int (*)(void (*)(int, const char*), void (*)(int, const char*, int), const char*);
    auto init = fn<InitFn>("quayforge_global_init");
    ASSERT_NE(init, nullptr);
    auto log = +[](int, const char*) {};
    auto event = +[](int, const char*, int) {};
    EXPECT_EQ(init(nullptr, event, nullptr), 7);
    EXPECT_EQ(init(log, nullptr, "--mode=video_player"), 7);

    EXPECT_EQ(fn<int (*)(int, const char*)>("quayforge_set_config")(0, nullptr), 7);
    EXPECT_EQ(fn<int (*)(int, const char*)>("quayforge_set_config")(1, "{}"), 7);
    EXPECT_EQ(fn<int (*)(const char*)>("quayforge_set_login_state")(nullptr), 7);
    EXPECT_EQ(fn<int (*)(int, const char*)>("quayforge_refresh_cache")(0, nullptr), 7);
    bool valid = true;
    EXPECT_EQ(fn<int (*)(int, const char*, bool*)>("quayforge_is_cache_valid")(0, nullptr, &valid), 7);
    EXPECT_EQ(fn<int (*)(int, const char*, bool*)>("quayforge_is_cache_valid")(0, "0", nullptr), 7);
    EXPECT_EQ(fn<int (*)(int)>("quayforge_refresh_by_type")(0), 5);
    EXPECT_EQ(fn<int (*)()>("quayforge_load_local_login_info")(), 8);
    EXPECT_EQ(fn<int (*)(char*, int)>("quayforge_get_cmdline")(nullptr, 0), 8);
    EXPECT_EQ(fn<int (*)(char*)>("quayforge_free")(nullptr), 0);
    EXPECT_STREQ(fn<const char* (*)()>("quayforge_get_version")(), "1.3.6.45");
}

}  // namespace

namespace {

TEST_F(KernelSession, StatisticsLinesReachTheHostOnlyWithTheirSetting) {
    struct StatCase {
        const char* name;
        const char* settings;
        size_t host_lines;
    };
    const StatCase cases[] = {
        {"setting on", "[application]\nis_log_callback=true\nis_stat_log_callback=true\n", 1},
        {"setting off", "[application]\nis_log_callback=true\nis_stat_log_callback=false\n", 0},
        {"setting absent", "[application]\nis_log_callback=true\n", 0},
    };
    for (const StatCase& c : cases) {
        SCOPED_TRACE(c.name);
        write_debug_settings(c.settings);
        std::remove(sandbox_.file("kallun.log").c_str());
        // The statistics line leaves at the end of the start; the shutdown right after it
        // could otherwise overtake its delivery to the host.
        const auto lines = run({"--flush-log"});
        EXPECT_EQ(exit_status_, 0);
        EXPECT_EQ(count_lines(lines, "[stat_log]op=MacSystem@#type=info@#cpuinfo="), c.host_lines);
        // The telemetry agent receives the line either way.
        const auto agent = lines_of(testkit::read_file(sandbox_.file("kallun.log")));
        EXPECT_EQ(count_lines(agent, "user_statistic::opstat"), 1u);
    }
}

TEST_F(KernelSession, ProxyIsCheckedAndReachesTheHttpEngine) {
    struct ProxyCase {
        const char* name;
        std::vector<std::string> args;
        const char* expected;
    };
    // Without a push channel in the build an accepted proxy stops there with 5, after the
    // HTTP engine has taken it.
    const ProxyCase cases[] = {
        {"http proxy", {"1", "127.0.0.1", "8080", "", ""}, "RESULT set_proxy 5 PROXY 1 127.0.0.1 8080"},
        {"http without port", {"1", "127.0.0.1", "0", "", ""}, "RESULT set_proxy 7 PROXY 1 127.0.0.1 8080"},
        {"none with host", {"0", "h", "0", "", ""}, "RESULT set_proxy 7 PROXY 1 127.0.0.1 8080"},
        {"socks4 with user", {"2", "127.0.0.1", "1080", "u", ""}, "RESULT set_proxy 7 PROXY 1 127.0.0.1 8080"},
        {"kind 4", {"4", "", "0", "", ""}, "RESULT set_proxy 1 PROXY 1 127.0.0.1 8080"},
        {"kind 5", {"5", "", "0", "", ""}, "RESULT set_proxy 7 PROXY 1 127.0.0.1 8080"},
        {"kind -1", {"-1", "", "0", "", ""}, "RESULT set_proxy 7 PROXY 1 127.0.0.1 8080"},
        {"socks5", {"3", "localhost", "1080", "u", "p"}, "RESULT set_proxy 5 PROXY 3 localhost 1080"},
        {"direct", {"0", "", "0", "", ""}, "RESULT set_proxy 5 PROXY 0 - 0"},
    };
    std::vector<std::string> args;
    for (const ProxyCase& c : cases) {
        args.push_back("--proxy");
        args.insert(args.end(), c.args.begin(), c.args.end());
    }
    const auto lines = run(args);
    EXPECT_EQ(exit_status_, 0);
    std::vector<std::string> results;
    for (const auto& line : lines) {
        if (line.rfind("RESULT set_proxy", 0) == 0) results.push_back(line);
    }
    ASSERT_EQ(results.size(), std::size(cases));
    for (size_t i = 0; i < results.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(results[i], cases[i].expected);
    }
    EXPECT_EQ(count_lines(lines, "password"), 0u);
}

}  // namespace

namespace {

TEST_F(KernelSession, SignInHandsThePeerEngineItsCommonParameters) {
    struct Case {
        const char* name;
        bool sign_in;
        size_t lines;
    };
    const Case cases[] = {{"configured, nobody signs in", false, 0}, {"signed in", true, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(sandbox_.file("p2p-params.log").c_str());
        std::vector<std::string> args = {"--config", sandbox_.file("config.json"), "--flush-log"};
        if (c.sign_in) {
            args.push_back("--login");
            args.push_back(login_file("1001"));
        }
        run(args);
        EXPECT_EQ(exit_status_, 0);
        // Each line: parameter id, value length, ":" and the value.
        const auto params = lines_of(testkit::read_file(sandbox_.file("p2p-params.log")));
        EXPECT_EQ(count_lines(params, "32 8:testhost"), c.lines) << "user agent";
        EXPECT_EQ(count_lines(params, "33 1:t"), c.lines) << "channel";
        EXPECT_EQ(count_lines(params, "43 1:"), c.lines) << "plain cookie switch";
    }
}

}  // namespace

namespace {

std::vector<std::string> records_of_kind(const std::vector<std::string>& lines, const std::string& kind) {
    std::vector<std::string> out;
    for (const auto& line : lines) {
        if (line.rfind(kind + "\t", 0) == 0 || line == kind) out.push_back(line);
    }
    return out;
}

// The telemetry agent is started with its log folder, configured from the host's common
// configuration and the login, and ended at shutdown; its upload cookies stay inside it.
TEST_F(KernelSession, TelemetryAgentTakesConfigurationAndLoginBetweenStartAndEnd) {
    const auto lines = run({"--config", sandbox_.file("config.json"), "--login", login_file("1001")});
    EXPECT_EQ(exit_status_, 0);
    const auto agent = lines_of(testkit::read_file(sandbox_.file("kallun.log")));
    const auto inits = records_of_kind(agent, "init");
    ASSERT_EQ(inits.size(), 1u);
    EXPECT_NE(inits[0].find(R"("root":")"), std::string::npos);
    EXPECT_NE(inits[0].find(R"(AppData\\/","name":"at","use_default_key":"1","enable_xlog":"1","xlog_name":"MXLog"})"),
              std::string::npos)
        << inits[0];
    const auto identity = records_of_kind(agent, "setopt");
    const std::string config_line = R"(setopt	10004	{"upload_channel":"t","upload_devuid":")";
    ASSERT_EQ(count_lines(identity, config_line), 1u);
    EXPECT_EQ(count_lines(identity, R"("upload_app_version":"1.3.6.45","upload_client_type":")"), 1u);
    EXPECT_EQ(count_lines(identity, R"("upload_ua":"testhost","upload_vip_flag":")"), 1u);
    EXPECT_EQ(count_lines(identity, R"("upload_device_arch":"arm64"})"), 1u);
    const auto devices = records_of_kind(agent, "devopt");
    const std::vector<std::string> device_options = {"devopt\t0\t20010\tcallback", "devopt\t1\t10001\t{\"tags\":\"-*\"",
                                                     "devopt\t1\t10002\t{\"write_interval\":\"300000\"",
                                                     "devopt\t1\t10003\t{\"upload_server_url\":",
                                                     "devopt\t3\t10003\t{\"upload_server_url\":"};
    ASSERT_EQ(devices.size(), device_options.size());
    for (std::size_t i = 0; i < devices.size(); ++i) EXPECT_EQ(devices[i].rfind(device_options[i], 0), 0u) << devices[i];
    EXPECT_EQ(count_lines(identity, R"({"upload_cookies":[],"user_key":"1001","upload_vip_flag":")"), 1u)
        << "the agent gets no token";
    EXPECT_EQ(count_lines(identity, "TMUSS"), 0u);
    EXPECT_EQ(count_lines(agent, "tmuss-alice"), 0u) << "the login token is never written";
    EXPECT_EQ(count_lines(agent, "stoken-alice"), 0u);
    // Started first, ended last of the configuration records.
    std::size_t init_at = agent.size(), cleanup_at = agent.size(), last_option = 0;
    for (std::size_t i = 0; i < agent.size(); ++i) {
        if (agent[i].rfind("init\t", 0) == 0) init_at = i;
        if (agent[i] == "cleanup") cleanup_at = i;
        if (agent[i].rfind("setopt\t", 0) == 0 || agent[i].rfind("devopt\t", 0) == 0) last_option = i;
    }
    EXPECT_LT(init_at, last_option);
    EXPECT_LT(last_option, cleanup_at);
    EXPECT_NE(cleanup_at, agent.size());
}

// The main job: after sign-in the host hears the quota and the switches, reads the upload
// limit and the P2P mode, asks for the OCR service state and refreshes the membership.
TEST_F(KernelSession, TheSignedInAccountIsKnownToTheHost) {
    std::string ini = "[application]\nis_log_callback=true\n[url]\n";
    for (const char* key : {"cumbrel_http_root_path", "cumbrel_https_root_path", "pass_http_root_path",
                            "pass_https_root_path"}) {
        ini += std::string(key) + "=" + service_->root() + "\n";
    }
    write_debug_settings(ini);
    testkit::trust_ca(build_dir() + "/TolmeraCumbrel.app/Contents/Resources", service_->certificates().ca_cert);
    nlohmann::json login = service_->users().by_uk("1001")->login_json();
    // The kernel gives bare cookies the service's domains; the loopback emulator needs its own.
    for (auto& cookie : login["cookies"]) cookie = cookie.get<std::string>() + ";domain=127.0.0.1";
    const auto lines = run({"--config", sandbox_.file("config.json"), "--login",
                            sandbox_.write("login-loopback.json", login.dump()), "--account"});
    EXPECT_EQ(exit_status_, 0);
    EXPECT_EQ(count_lines(lines, R"(EVENT 84 {"total_space":"2199023255552","used_space":"0",)"), 1u);
    EXPECT_GE(count_lines(lines, R"(EVENT 21 {"128":"0","64":"0","type":"2"})"), 1u);
    EXPECT_EQ(count_lines(lines, "PARAM 23 4294967296"), 1u) << "VIP level 4: the VIP base";
    EXPECT_EQ(count_lines(lines, "PARAM 12 0"), 1u);
    EXPECT_EQ(count_lines(lines, "RESULT ocr_search_get_status 0"), 1u);
    EXPECT_EQ(count_lines(lines, R"(OCR 4 0 {"status":"0",)"), 1u);
    EXPECT_EQ(count_lines(lines, "RESULT refresh_by_type 0"), 1u);
    EXPECT_EQ(count_lines(lines, R"(EVENT 16 {"membership_level":"1"})"), 1u) << "a forced refresh is announced";
}

}  // namespace
