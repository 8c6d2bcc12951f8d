// The program itself: launch modes, single instance, restart hand-over, IPC with a
// stand-in main application. Each case gives the program a guard and queues of its own.
#include <semaphore.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <boost/interprocess/ipc/message_queue.hpp>

#include "base/cmd_line_manager.h"
#include "base/ipc_message_manager.h"
#include "startupservice/httpsservice/installation_certificate.h"
#include "tests/httpsservice/bridge_test_support.h"
#include "tools/testkit/child_process.h"
#include "tools/testkit/required_peer.h"
#include "tools/testkit/sandbox.h"
#include "tools/testkit/wait_until.h"

namespace {

namespace bip = boost::interprocess;
namespace fs = boost::filesystem;

std::string service_bin() { return std::string(std::getenv("CUMBREL_BUILD_DIR")) + "/bin/cumbrel_service"; }

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

struct CurlResult {
    int exit = -1;
    std::string body;
};

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        curl = testkit::find_program("curl");
        if (curl.empty()) TESTKIT_PEER_MISSING() << "curl not installed";
        // Names of this test's own, so runs side by side never meet.
        guard = "/" + bridge_test::unique_name("guard");
        kernel_queue = bridge_test::unique_name("kernel");
        service_queue = bridge_test::unique_name("service");
        folder = sandbox.path() + "/conf";
        fs::create_directories(folder);
        fs::create_directories(sandbox.path() + "/run");
        ::chmod((sandbox.path() + "/run").c_str(), 0700);
        fs::create_directories(sandbox.path() + "/log");
        port = testkit::free_loopback_port();
        env = {{"CUMBREL_SERVICE_FOLDER", folder},
               {"CUMBREL_SERVICE_BASE_PORT", std::to_string(port)},
               {"CUMBREL_SERVICE_PORT_COUNT", "1"},
               {"XDG_DATA_HOME", sandbox.path() + "/data"},
               {"XDG_RUNTIME_DIR", sandbox.path() + "/run"},
               {"CUMBREL_MAIN_APP_LOG", sandbox.path() + "/log"},
               {"CUMBREL_MAIN_APP_QUEUE", kernel_queue},
               {"CUMBREL_MAIN_APP_REPLY", service_queue},
               {"CUMBREL_SERVICE_GUARD", guard}};
        write_conf("");
    }
    void TearDown() override {
        // Whatever the service started must not outlive the test.
        std::ofstream(sandbox.path() + "/log/quit") << "";
        if (exists(sandbox.path() + "/log/ready")) {
            pid_t pid = std::atoi(testkit::read_file(sandbox.path() + "/log/ready").c_str());
            if (pid > 0) ::kill(pid, SIGTERM);
        }
        ::sem_unlink(guard.c_str());
        bip::message_queue::remove(kernel_queue.c_str());
        bip::message_queue::remove(service_queue.c_str());
    }
    void write_conf(const std::string& extra) {
        std::ofstream(folder + "/service.conf") << "trusted_domain=tolmera.com\n"
                                                << "web_origins=https://www.tolmera.com\n"
                                                << "start_info_key=" << bridge_test::kStartInfoKey << "\n"
                                                << "share_list_key=" << bridge_test::kShareListKey << "\n"
                                                << "kernel_queue=" << kernel_queue << "\n"
                                                << "service_queue=" << service_queue << "\n"
                                                << extra;
    }
    std::unique_ptr<testkit::ChildProcess> launch(const std::vector<std::string>& args = {},
                                                  const std::string& bin = std::string()) {
        std::vector<std::string> argv{bin.empty() ? service_bin() : bin};
        argv.insert(argv.end(), args.begin(), args.end());
        return std::make_unique<testkit::ChildProcess>(argv, sandbox.path() + "/service.log", env);
    }
    int run_to_exit(const std::vector<std::string>& args) {
        auto p = launch(args);
        return p->wait_exit(std::chrono::seconds(20));
    }
    CurlResult fetch(const std::string& target, const std::vector<std::string>& extra = {}) {
        std::string out = sandbox.path() + "/curl.out";
        ::unlink(out.c_str());
        std::vector<std::string> argv = {curl, "-s", "-o", out, "--max-time", "20", "--cacert",
                                         folder + "/server_certificate.pem", "-H", "Origin: https://www.tolmera.com"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        argv.push_back("https://127.0.0.1:" + std::to_string(port) + target);
        testkit::ChildProcess c(argv);
        CurlResult r;
        r.exit = c.wait_exit();
        r.body = exists(out) ? testkit::read_file(out) : std::string();
        return r;
    }
    std::string secret() { return testkit::read_file(folder + "/web_secret"); }
    void send_to_service(const std::string& text) {
        bip::message_queue q(bip::open_only, service_queue.c_str());
        q.send(text.data(), text.size(), 0);
    }
    bool port_open() { return testkit::wait_for_port(port, std::chrono::milliseconds(200)); }

    std::string curl;
    std::string guard, kernel_queue, service_queue;
    testkit::Sandbox sandbox;
    std::string folder;
    int port = 0;
    std::map<std::string, std::string> env;
};

TEST_F(ProgramTest, MakesItsOwnKeyAndSecretPrivateAndServesCurl) {
    auto service = launch();
    ASSERT_TRUE(testkit::wait_for_port(port));
    struct Case {
        const char* file;
        unsigned mode;
    } files[] = {{"/server_private_key.pem", 0600}, {"/web_secret", 0600}};
    for (const auto& f : files) {
        SCOPED_TRACE(f.file);
        struct stat st {};
        ASSERT_EQ(::stat((folder + f.file).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, f.mode);
    }
    EXPECT_EQ(secret().size(), 64u);
    auto r = fetch("/pemmet?method=GetVersion&callback=f");
    EXPECT_EQ(r.exit, 0);
    EXPECT_EQ(r.body, "f({\"version\":\"8.8.5\",\"error\":0})");
    EXPECT_EQ(service->stop(), 0);
}

TEST_F(ProgramTest, FirstLaunchIntoAMissingFolderPublishesItsSecret) {
    folder = sandbox.path() + "/first/launch";
    env["CUMBREL_SERVICE_FOLDER"] = folder;
    ASSERT_FALSE(exists(sandbox.path() + "/first"));
    auto service = launch();
    ASSERT_TRUE(testkit::wait_for_port(port));
    struct stat st {};
    ASSERT_EQ(::stat((folder + "/web_secret").c_str(), &st), 0) << "the secret is written on the first launch too";
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(secret().size(), 64u);
    EXPECT_EQ(fetch("/pemmet?method=GetVersion").body, "{\"version\":\"8.8.5\",\"error\":0}");
    EXPECT_EQ(service->stop(), 0);
}

// The stop message is queued before the program starts and sent again as soon as the
// program's queue exists: the program ends cleanly every time, never by a signal.
TEST_F(ProgramTest, StopMessageArrivingDuringStartEndsTheProgramCleanly) {
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        {
            bip::message_queue::remove(service_queue.c_str());
            bip::message_queue early(bip::create_only, service_queue.c_str(), 20, 1048576, bip::permissions(0600));
            early.send("{\"type\":2}", 10, 0);
        }
        std::atomic<bool> done{false};
        std::thread sender([&] {
            while (!done.load()) {
                try {
                    bip::message_queue q(bip::open_only, service_queue.c_str());
                    q.try_send("{\"type\":2}", 10, 0);
                } catch (const std::exception&) {
                    std::this_thread::yield();  // the program has not made its queue yet
                }
            }
        });
        auto service = launch();
        const int code = service->wait_exit(std::chrono::seconds(30));
        done = true;
        sender.join();
        EXPECT_EQ(code, 0);
    }
}

TEST_F(ProgramTest, DamagedKeyIsMadeAnewRatherThanKeepingTheBridgeDown) {
    ASSERT_TRUE(service::generate_installation_certificate(folder + "/server_certificate.pem",
                                                           folder + "/server_private_key.pem", 30L * 24 * 3600));
    std::ofstream(folder + "/server_private_key.pem", std::ios::trunc) << "-----BEGIN PRIVATE KEY-----\nbroken\n";
    auto service = launch();
    ASSERT_TRUE(testkit::wait_for_port(port));
    EXPECT_TRUE(service::certificate_matches_key(folder + "/server_certificate.pem",
                                                 folder + "/server_private_key.pem"));
    EXPECT_EQ(fetch("/pemmet?method=GetVersion").body, "{\"version\":\"8.8.5\",\"error\":0}");
    EXPECT_EQ(service->stop(), 0);
}

TEST_F(ProgramTest, LaunchModesAndSingleInstance) {
    // Delete mode: exactly the path after the first "--target=", blank included.
    fs::create_directories(sandbox.path() + "/old copy/inner");
    fs::create_directories(sandbox.path() + "/old");
    struct DeleteCase {
        const char* name;
        std::string argument;
        std::string gone;
        std::string kept;
    } deletes[] = {
        {"text before and a blank in the path", "x--target=" + sandbox.path() + "/old copy",
         sandbox.path() + "/old copy", sandbox.path() + "/old"},
        {"empty path", "--target=", "", sandbox.path() + "/old"},
        {"delete wins over appstore", "appstore--target=" + sandbox.path() + "/old", sandbox.path() + "/old",
         sandbox.path()},
    };
    for (const auto& c : deletes) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run_to_exit({c.argument}), 0);
        if (!c.gone.empty()) {
            EXPECT_FALSE(exists(c.gone));
        }
        EXPECT_TRUE(exists(c.kept));
        EXPECT_FALSE(port_open());
    }

    auto first = launch();
    ASSERT_TRUE(testkit::wait_for_port(port));
    EXPECT_EQ(run_to_exit({}), 1);
    EXPECT_EQ(run_to_exit({"x", "appstore"}), 1);  // only the first argument counts
    EXPECT_EQ(first->stop(), 0);
    auto again = launch();  // the guard was given back
    ASSERT_TRUE(testkit::wait_for_port(port));
    EXPECT_EQ(again->stop(), 0);

    auto store = launch({"install=appstore"});
    ASSERT_TRUE(testkit::wait_for_port(port));
    EXPECT_EQ(run_to_exit({"install=appstore"}), 0);  // name taken: ends at once
    EXPECT_TRUE(store->running());
    store->stop();
}

TEST_F(ProgramTest, StopAndDnsMessagesFromTheMainApplication) {
    auto service = launch();
    ASSERT_TRUE(testkit::wait_for_port(port));
    std::string queue_file = "/dev/shm/" + service_queue;
    ASSERT_TRUE(testkit::wait_until([&] { return exists(queue_file); }, std::chrono::seconds(10)));
    struct stat st {};
    ASSERT_EQ(::stat(queue_file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_uid, ::geteuid());
    // A table entry pushed by the main application answers the next query.
    send_to_service("{\"type\":\"3\",\"domain\":\"Pushed.Example\",\"ip_v4\":\"10.9.8.7\"}");
    std::string query("\x12\x34\x01\x00\x00\x01\x00\x00\x00\x00\x00\x00\x06pushed\x07" "example\x00\x00\x01\x00\x01", 32);
    std::ofstream(sandbox.path() + "/query.bin", std::ios::binary) << query;
    std::string answer;
    ASSERT_TRUE(testkit::wait_until([&] {
        auto r = fetch("/dns-query", {"-H", "Content-Type: application/dns-message", "--data-binary",
                                      "@" + sandbox.path() + "/query.bin"});
        answer = r.body;
        return answer.size() == query.size() + 16;
    }, std::chrono::seconds(20))) << "pushed entry never answered; last answer " << answer.size() << " bytes";
    EXPECT_EQ(answer.substr(answer.size() - 4), std::string("\x0a\x09\x08\x07", 4));

    send_to_service("{\"type\":2}");
    EXPECT_EQ(service->wait_exit(std::chrono::seconds(20)), 0) << "stop message did not end the program";
    EXPECT_FALSE(exists(queue_file));
}

TEST_F(ProgramTest, AnotherUserCannotOpenTheServiceQueue) {
    TESTKIT_SKIP_UNLESS_ANOTHER_USER();
    auto service = launch();
    ASSERT_TRUE(testkit::wait_for_port(port));
    ASSERT_TRUE(testkit::wait_until([&] { return exists("/dev/shm/" + service_queue); }, std::chrono::seconds(10)));
    const std::string shm_name = "/" + service_queue;
    int own = ::shm_open(shm_name.c_str(), O_RDWR, 0);  // the owner can: the name is right
    EXPECT_GE(own, 0);
    if (own >= 0) ::close(own);
    pid_t child = ::fork();
    if (child == 0) {
        if (::setuid(65534) != 0) ::_exit(3);
        // Only calls that are safe after a fork of a threaded process.
        int fd = ::shm_open(shm_name.c_str(), O_RDWR, 0);
        ::_exit(fd >= 0 ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    service->stop();
}

TEST_F(ProgramTest, CommandsReachTheMainApplicationWhichIsStartedWhenNeeded) {
    // The bundle layout the program derives the main application's path from.
    std::string contents = sandbox.path() + "/Cumbrel.app/Contents";
    fs::create_directories(contents + "/Frameworks");
    fs::create_directories(contents + "/MacOS");
    fs::copy_file(service_bin(), contents + "/Frameworks/cumbrel_service");
    fs::copy_file(MAIN_APP_DOUBLE, contents + "/MacOS/TolmeraCumbrel_mac");
    ::chmod((contents + "/Frameworks/cumbrel_service").c_str(), 0755);
    ::chmod((contents + "/MacOS/TolmeraCumbrel_mac").c_str(), 0755);
    auto service = launch({}, contents + "/Frameworks/cumbrel_service");
    ASSERT_TRUE(testkit::wait_for_port(port));
    std::string log = sandbox.path() + "/log";

    auto r = fetch("/pemmet?method=OpenSafeBox&uk=42&secret=" + secret());
    EXPECT_EQ(r.body, "{\"info\":\"Open safebox succeed!\"}");
    ASSERT_TRUE(testkit::wait_until([&] { return exists(log + "/ready"); }, std::chrono::seconds(10)));
    std::string pid = testkit::read_file(log + "/ready");
    std::string argument = testkit::read_file(log + "/start_" + pid);
    ASSERT_EQ(argument.rfind("StartInfo=", 0), 0u);
    base::CmdLineManager reader(bridge_test::kStartInfoKey);
    std::string start_info;
    reader.parse_start_cmdline(argument.substr(10), start_info);
    EXPECT_EQ(start_info, "{\"uk\":\"42\",\"type\":\"open_safebox\"}");

    // Now running: commands arrive as messages, and the main application answers queries.
    r = fetch("/pemmet?method=evoked-common&a=1");
    EXPECT_EQ(r.body, "{\"info\":\"evoked web invoke succeed!\",\"error\":0}");
    ASSERT_TRUE(testkit::wait_until([&] { return exists(log + "/message_0"); }, std::chrono::seconds(5)));
    EXPECT_EQ(testkit::read_file(log + "/message_0"), "{\"type\":\"web_evoked\",\"param\":\"evoked-common\\/?a=1\"}");

    r = fetch("/pemmet?method=WebGetLoginToken&callback=cb&secret=" + secret());
    EXPECT_EQ(r.body.rfind("cb({\"token\":\"tok-", 0), 0u) << r.body;

    std::string query("\x00\x07\x01\x00\x00\x01\x00\x00\x00\x00\x00\x00\x03new\x07" "example\x00\x00\x01\x00\x01", 29);
    std::ofstream(sandbox.path() + "/query.bin", std::ios::binary) << query;
    std::vector<std::string> doh = {"-H", "Content-Type: application/dns-message", "--data-binary",
                                    "@" + sandbox.path() + "/query.bin"};
    EXPECT_EQ(fetch("/dns-query", doh).body.size(), query.size());  // unknown yet: asked of the main application
    std::string answer;
    ASSERT_TRUE(testkit::wait_until([&] {
        answer = fetch("/dns-query", doh).body;
        return answer.size() == query.size() + 16;
    }, std::chrono::seconds(10)));
    EXPECT_EQ(answer.substr(answer.size() - 4), std::string("\x0a\x01\x02\x03", 4));
    EXPECT_EQ(service->stop(), 0);
}

TEST_F(ProgramTest, CertificateRenewalHandsTheGuardToTheNewInstance) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int second_exit;  // of another start while the replacement runs
    } cases[] = {{"normal", {}, 1}, {"app store", {"install=appstore"}, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Valid for just over the two hours' margin: the check finds it ending a few seconds in.
        ASSERT_TRUE(service::generate_installation_certificate(folder + "/server_certificate.pem",
                                                               folder + "/server_private_key.pem", 7203));
        std::string old_cert = testkit::read_file(folder + "/server_certificate.pem");
        write_conf("certificate_check_ms=200\n");
        auto old_instance = launch(c.args);
        ASSERT_TRUE(testkit::wait_for_port(port));
        EXPECT_EQ(old_instance->wait_exit(std::chrono::seconds(30)), 0);
        // The replacement took the guard, renewed the certificate and serves TLS again.
        std::string fresh;
        ASSERT_TRUE(testkit::wait_until([&] {
            fresh = testkit::read_file(folder + "/server_certificate.pem");
            return fresh != old_cert && fetch("/pemmet?method=GetPcCode").exit == 0;
        }, std::chrono::seconds(30))) << "certificate renewed: " << (fresh != old_cert) << "\nservice log:\n"
                                      << testkit::read_file(sandbox.path() + "/service.log");
        EXPECT_EQ(fetch("/pemmet?method=GetVersion").body, "{\"version\":\"8.8.5\",\"error\":0}");
        EXPECT_EQ(run_to_exit(c.args), c.second_exit);
        EXPECT_EQ(fetch("/pemmet?method=evoked-common").exit, 0);  // still the replacement serving
        if (c.args.empty()) {
            send_to_service("{\"type\":2}");
        } else {
            int fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
            sockaddr_un a{};
            a.sun_family = AF_UNIX;
            std::string path = sandbox.path() + "/run/cumbrel-mach/com.tolmera.cumbrel_service";
            std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
            EXPECT_EQ(::sendto(fd, "{\"type\":2}", 11, 0, reinterpret_cast<sockaddr*>(&a), sizeof a), 11);
            ::close(fd);
        }
        EXPECT_TRUE(testkit::wait_until([&] { return !port_open(); }, std::chrono::seconds(10)));
    }
}

}  // namespace
