#include <sys/stat.h>

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <fstream>
#include <ctime>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <boost/filesystem.hpp>
#include <boost/property_tree/ptree.hpp>

#include "base/cmd_line_manager.h"
#include "base/transfer_file_storage.h"
#include "base/util/base64.h"
#include "base/util/ptree_json.h"
#include "startupservice/httpsservice/https_request_handler.h"
#include "startupservice/httpsservice/https_request_processor.h"
#include "startupservice/httpsservice/notify_center.h"
#include "startupservice/httpsservice/service_handoff.h"
#include "tests/httpsservice/bridge_test_support.h"
#include "tools/testkit/child_process.h"
#include "tools/testkit/https_server.h"
#include "tools/testkit/sandbox.h"
#include "tools/testkit/wait_until.h"

namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;
using boost::property_tree::ptree;

const Headers kPage = {{"Origin", "https://www.tolmera.com"}};
const std::string kSecretParam = std::string("&secret=") + bridge_test::kSecret;

// The page's side of a shared list: DES in ECB blocks under the share-list key, base64.
std::string encipher_share_list(const std::string& plain) {
    std::string key = bridge_test::kShareListKey;
    std::string key3 = key + key + key;
    std::string padded = plain;
    std::string out(padded.size(), '\0');
    int whole = static_cast<int>(padded.size() - padded.size() % 8), n1 = 0, n2 = 0;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, EVP_des_ede3_ecb(), nullptr, reinterpret_cast<const unsigned char*>(key3.data()), nullptr);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(&out[0]), &n1,
                      reinterpret_cast<const unsigned char*>(padded.data()), whole);
    EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(&out[0]) + n1, &n2);
    EVP_CIPHER_CTX_free(ctx);
    out.replace(static_cast<std::size_t>(whole), std::string::npos, padded.substr(static_cast<std::size_t>(whole)));
    char* text = base::util::base64_encode_no_cr(reinterpret_cast<const unsigned char*>(out.data()),
                                                 static_cast<int>(out.size()));
    std::string result(text);
    delete[] text;
    return result;
}

class CommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        settings = bridge_test::base_settings(sandbox.path() + "/tmp");
        settings.kernel_queue = kernel.name;
        settings.service_queue = bridge_test::unique_name("service");
        settings.main_app_path = bridge_test::self_exe();  // counts as a running main application
        apply();
    }
    void TearDown() override { service::set_current_settings(service::ServiceSettings()); }
    void apply() { service::set_current_settings(settings); }

    service::HandlerResponse call(const std::string& method, const std::string& target, const std::string& body = "",
                                  const Headers& headers = kPage, int wait_ms = 2000) {
        service::HttpsRequestHandler handler(service::current_settings());
        handler.set_login_token_wait_ms(wait_ms);
        return handler.handle(method, target, headers, body, true, 1000, ++cookie);
    }

    testkit::Sandbox sandbox;
    bridge_test::TestQueue kernel{"kernel"};
    service::ServiceSettings settings;
    long long cookie = 100;
};

struct HandoffCase {
    const char* name;
    const char* method;
    std::string target;
    std::string body;
    int status;
    std::string answer;
    // Expected message members; "param_file" is checked through the file's content.
    std::map<std::string, std::string> message;
    std::string file_content;
};

TEST_F(CommandTest, CommandsHandTheirMessageToTheRunningMainApplication) {
    const std::string share = "<download><item fsid=\"1\"/></download>";
    const HandoffCase cases[] = {
        {"own files, decoded list", "POST", "/pemmet?method=DownloadSelfOwnItems&uk=7",
         "filelist=%3Cdownload%3E%3Citem%20fsid%3D%229%22%2F%3E%3C%2Fdownload%3E", 200,
         "{\"info\":\"Download self own items succeed!\"}",
         {{"type", "download"}, {"uk", "7"}, {"verify_uk", "true"}},
         "<download><item fsid=\"9\"/></download>"},
        {"shared files, checkuser=1", "POST", "/pemmet?method=DownloadShareItems&uk=8&checkuser=1",
         "list=" + encipher_share_list(share), 200, "{\"info\":\"Download share items succeed!\"}",
         {{"type", "download"}, {"uk", "8"}, {"verify_uk", "true"}}, share},
        {"shared files, checkuser=2", "POST", "/pemmet?method=DownloadShareItems&uk=8&checkuser=2",
         "list=" + encipher_share_list(share), 200, "{\"info\":\"Download share items succeed!\"}",
         {{"type", "download"}, {"verify_uk", "false"}}, share},
        {"shared files, checkuser=+0", "POST", "/pemmet?method=DownloadShareItems&uk=8&checkuser=+0",
         "list=" + encipher_share_list(share), 200, "{\"info\":\"Download share items succeed!\"}",
         {{"type", "download"}, {"verify_uk", "false"}}, share},
        {"web upload", "POST", "/pemmet?method=WebUpload&uk=5" + kSecretParam, "files=%3Cupload%2F%3E", 200,
         "{\"info\":\"Web upload items succeed!\"}", {{"type", "upload"}, {"uk", "5"}, {"verify_uk", "true"}},
         "<upload/>"},
        {"safe box", "GET", "/pemmet?method=OpenSafeBox&uk=42" + kSecretParam, "", 200,
         "{\"info\":\"Open safebox succeed!\"}", {{"type", "open_safebox"}, {"uk", "42"}}, ""},
        {"download hand-off with source type", "GET", "/downloadpc?browserid=b1&sequence=9&src_type=web&src_from=x",
         "", 200, "{\"info\":\"Download succeed!\",\"error\":0}",
         {{"type", "web_download"}, {"browser_id", "b1"}, {"seq", "9"}, {"src_from", "x"},
          {"param_file", "from_https_web"}},
         ""},
        {"download hand-off ignores method", "GET", "/downloadpc?browserid=b1&sequence=9&method=OpenSafeBox", "",
         200, "{\"info\":\"Download succeed!\",\"error\":0}", {{"type", "web_download"}, {"param_file", "from_https"}},
         ""},
        {"evoke keeps the other parameters", "GET", "/pemmet?method=evoked-sharelink&surl=abc&pwd=12", "", 200,
         "{\"info\":\"evoked web invoke succeed!\",\"error\":0}",
         {{"type", "web_evoked"}, {"param", "evoked-sharelink/?surl=abc&pwd=12"}}, ""},
        {"evoke keeps the page's letter case", "GET", "/pemmet?METHOD=Evoked-ShareLink", "", 200,
         "{\"info\":\"evoked web invoke succeed!\",\"error\":0}",
         {{"type", "web_evoked"}, {"param", "Evoked-ShareLink/?"}}, ""},
    };
    std::set<std::string> files;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = call(c.method, c.target, c.body);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.body, c.answer);
        ptree message = base::util::convert_string_to_ptree(kernel.receive());
        for (const auto& m : c.message) EXPECT_EQ(message.get<std::string>(m.first, "<absent>"), m.second) << m.first;
        if (!c.file_content.empty()) {
            std::string file = message.get<std::string>("param_file", "");
            EXPECT_EQ(file.rfind(sandbox.path() + "/tmp/", 0), 0u) << file;
            EXPECT_EQ(testkit::read_file(file), c.file_content);
            struct stat st {};
            ASSERT_EQ(::stat(file.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0600u);
            EXPECT_TRUE(files.insert(file).second) << "data file reused: " << file;
        }
    }
}

TEST_F(CommandTest, TheMainApplicationsReaderTakesTheDataFile) {
    base::TransferFileStorage::set_service_temp_folder(sandbox.path() + "/tmp");
    const std::string list =
        "<download><downloaditem downloadType=\"1\" serverPath=\"/docs/a b.txt\" size=\"12\" isDir=\"FALSE\"/>"
        "<shareitem shareUrl=\"https://www.tolmera.com/s/1x\"/></download>";
    auto r = call("POST", "/pemmet?method=DownloadSelfOwnItems&uk=7", "filelist=" + testkit::url_encode(list));
    EXPECT_EQ(r.status, 200);
    auto message = base::util::convert_string_to_ptree(kernel.receive());
    base::TransferFileStorage reader;
    std::vector<ptree> items;
    std::string share_url;
    ASSERT_EQ(reader.load_download_file_list(message.get<std::string>("param_file", ""), items, share_url), 0);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].get<std::string>("server_path"), "/docs/a b.txt");
    EXPECT_EQ(items[0].get<long long>("size"), 12);
    EXPECT_EQ(share_url, "https://www.tolmera.com/s/1x");
    EXPECT_FALSE(boost::filesystem::exists(message.get<std::string>("param_file", ""))) << "gone once read";
    base::TransferFileStorage::set_service_temp_folder(std::string());
}

TEST_F(CommandTest, UnreadDataFilesAreBoundedOldestFirst) {
    settings.data_file_count_limit = 3;
    settings.data_file_bytes_limit = 4000;
    apply();
    struct Case {
        const char* name;
        std::size_t requests;
        std::size_t list_size;
        std::size_t kept;  // newest files left in the folder
    } cases[] = {
        {"count bound", 8, 10, 3},
        {"byte bound", 4, 1500, 2},
        {"one file larger than the bound still goes out alone", 2, 4500, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> written;
        for (std::size_t i = 0; i < c.requests; ++i) {
            auto r = call("POST", "/pemmet?method=DownloadSelfOwnItems&uk=7", "filelist=" + std::string(c.list_size, 'x'));
            ASSERT_EQ(r.status, 200) << r.body;
            written.push_back(base::util::convert_string_to_ptree(kernel.receive()).get<std::string>("param_file", ""));
            // Distinct times, so "oldest" is plain.
            boost::filesystem::last_write_time(written.back(), std::time(nullptr) - 1000 + static_cast<long>(i));
        }
        std::size_t left = 0;
        for (boost::filesystem::directory_iterator it(sandbox.path() + "/tmp"), end; it != end; ++it) ++left;
        EXPECT_EQ(left, c.kept);
        for (std::size_t i = 0; i < written.size(); ++i)
            EXPECT_EQ(boost::filesystem::exists(written[i]), i + c.kept >= written.size()) << i;
        for (const auto& file : written) boost::filesystem::remove(file);
    }
}

TEST_F(CommandTest, RefusedCommandsAnswerAndHandNothingOn) {
    struct Case {
        const char* name;
        const char* method;
        std::string target;
        std::string body;
        int status;
        std::string answer;
    } cases[] = {
        {"own files, empty list", "POST", "/pemmet?method=DownloadSelfOwnItems&uk=7", "=abc", 200,
         "{\"info\":\"Invalid file list!\"}"},
        {"own files, no uk", "POST", "/pemmet?method=DownloadSelfOwnItems", "l=x", 200, "{\"info\":\"uk not found!\"}"},
        {"shared files, no checkuser", "POST", "/pemmet?method=DownloadShareItems&uk=1", "l=x", 200,
         "{\"info\":\"checkuser not found!\"}"},
        {"shared files, checkuser=abc", "POST", "/pemmet?method=DownloadShareItems&uk=1&checkuser=abc", "l=x", 200,
         "{\"info\":\"checkuser invalid\"}"},
        {"shared files, empty checkuser", "POST", "/pemmet?method=DownloadShareItems&uk=1&checkuser=", "l=x", 200,
         "{\"info\":\"checkuser invalid\"}"},
        {"shared files, list not base64", "POST", "/pemmet?method=DownloadShareItems&uk=1&checkuser=1", "l=%21%21",
         400, "{\"info\":\"Download share items failed!\",\"error\":0}"},
        {"safe box without uk", "GET", "/pemmet?method=OpenSafeBox" + kSecretParam, "", 200, ""},
        {"safe box without uk, JSONP", "GET", "/pemmet?method=OpenSafeBox&callback=cb" + kSecretParam, "", 200, "cb()"},
        {"download hand-off without sequence", "GET", "/downloadpc?browserid=b1", "", 400,
         "{\"info\":\"Download Parameter failed\",\"error\":1}"},
        {"unknown command", "GET", "/pemmet?method=DeleteEverything", "", 400, "{\"info\":\"Invalid request!\"}"},
        {"name with an encoded space", "GET", "/pemmet?method=GetVersion%20", "", 400,
         "{\"info\":\"Invalid request!\"}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = call(c.method, c.target, c.body);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.body, c.answer);
        EXPECT_EQ(kernel.receive(50), "<none>");
    }
}

TEST_F(CommandTest, GuardedCommandsNeedAnAllowedHttpsOriginAndThisLaunchsSecret) {
    const std::string unauthorized = "{\"info\":\"Unauthorized request!\"}";
    struct Case {
        const char* name;
        std::string query;
        Headers headers;
        bool allowed;
    } cases[] = {
        {"allowed origin and secret", kSecretParam, kPage, true},
        {"no secret", "", kPage, false},
        {"wrong secret", "&secret=" + std::string(64, '0'), kPage, false},
        {"secret cut short", "&secret=0123456789abcdef", kPage, false},
        {"trusted subdomain not on the list", kSecretParam, {{"Origin", "https://share.tolmera.com"}}, false},
        {"plain http origin", kSecretParam, {{"Origin", "http://www.tolmera.com"}}, false},
        {"referer of an allowed page", kSecretParam, {{"Referer", "https://www.tolmera.com/disk/home?x=1"}}, true},
        {"other port", kSecretParam, {{"Origin", "https://www.tolmera.com:8443"}}, false},
    };
    for (const char* command : {"GetPcCode", "WebGetLoginToken", "WebUpload", "OpenSafeBox", "evoked-saveopen"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(command) + ": " + c.name);
            auto r = call("POST", std::string("/pemmet?uk=1&method=") + command + c.query, "l=x", c.headers, 50);
            if (c.allowed) {
                EXPECT_NE(r.body, unauthorized);
            } else {
                EXPECT_EQ(r.status, 400);
                EXPECT_EQ(r.body, unauthorized);
            }
        }
        while (kernel.receive(20) != "<none>") {
        }
    }
    settings.web_secret.clear();  // no secret published: nothing passes
    apply();
    EXPECT_EQ(call("GET", "/pemmet?method=GetPcCode&secret=").body, unauthorized);
}

TEST_F(CommandTest, MachineIdGoesOnlyToAllowedPages) {
    auto r = call("GET", "/pemmet?method=GetPcCode" + kSecretParam);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body.rfind("{\"pccode\":\"M_", 0), 0u) << r.body;
}

TEST_F(CommandTest, LoginTokenWaitsForItsOwnAnswer) {
    std::thread kernel_side([this] {
        ptree request = base::util::convert_string_to_ptree(kernel.receive());
        std::string own = request.get<std::string>("ipc_cookie", "0");
        EXPECT_EQ(request.get<std::string>("type", ""), "web_login_token");
        // Another request's answer first: it must be ignored.
        service::NotifyCenter::notify_ipc_message("{\"type\":1,\"data\":{\"token\":\"other\"},\"ipc_cookie\":999}");
        service::NotifyCenter::notify_ipc_message("not json");
        service::NotifyCenter::notify_ipc_message("{\"type\":1,\"data\":{\"token\":\"mine\"},\"ipc_cookie\":" + own +
                                                  "}");
    });
    auto r = call("GET", "/pemmet?method=WebGetLoginToken&callback=cb" + kSecretParam);
    kernel_side.join();
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "cb({\"token\":\"mine\"})");
    EXPECT_EQ(service::NotifyCenter::subscriber_count(service::NotifyEvent::ipc_message), 0u);

    auto timeout = call("GET", "/pemmet?method=WebGetLoginToken" + kSecretParam, "", kPage, 200);
    EXPECT_EQ(timeout.body, "{\"info\":\"timeout\"}");
}

// The first "StartInfo=" argument a main application double recorded in the folder.
std::string recorded_start_info(const std::string& folder) {
    for (const auto& e : boost::filesystem::directory_iterator(folder)) {
        std::string name = e.path().filename().string();
        if (name.rfind("start_", 0) != 0) continue;
        std::string argument = testkit::read_file(e.path().string());
        if (argument.rfind("StartInfo=", 0) == 0) return argument;
    }
    return std::string();
}

TEST_F(CommandTest, MainApplicationIsStartedWithTheMessageWhenItCannotTakeIt) {
    std::string app = sandbox.path() + "/TolmeraCumbrel_mac";
    boost::filesystem::copy_file(MAIN_APP_DOUBLE, app);
    ::chmod(app.c_str(), 0755);
    settings.main_app_path = app;
    bridge_test::TestQueue full("full", 1);  // full for a whole second: the start carries the message
    full.send("x");
    struct Case {
        const char* name;
        bool running;
    } cases[] = {{"not running", false}, {"running, queue full", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::Sandbox log;
        std::map<std::string, std::string> env = {{"CUMBREL_MAIN_APP_LOG", log.path()},
                                                  {"CUMBREL_MAIN_APP_QUEUE", bridge_test::unique_name("app")}};
        std::unique_ptr<testkit::ChildProcess> running;
        if (c.running) {
            running = std::make_unique<testkit::ChildProcess>(std::vector<std::string>{app}, "/dev/null", env);
            ASSERT_TRUE(testkit::wait_until([&] { return ::access((log.path() + "/ready").c_str(), F_OK) == 0; },
                                            std::chrono::seconds(10)));
            ::unlink((log.path() + "/ready").c_str());
        }
        settings.kernel_queue = c.running ? full.name : kernel.name;
        apply();
        for (const auto& e : env) ::setenv(e.first.c_str(), e.second.c_str(), 1);
        EXPECT_EQ(service::open_safebox("42"), 0);
        ASSERT_TRUE(testkit::wait_until([&] { return ::access((log.path() + "/ready").c_str(), F_OK) == 0; },
                                        std::chrono::seconds(10)));
        std::string argument = recorded_start_info(log.path());
        ASSERT_FALSE(argument.empty());
        base::CmdLineManager reader(bridge_test::kStartInfoKey);
        std::string start_info;
        reader.parse_start_cmdline(argument.substr(10), start_info);
        EXPECT_EQ(start_info, "{\"uk\":\"42\",\"type\":\"open_safebox\"}");
        std::ofstream(log.path() + "/quit") << "";
        ASSERT_TRUE(testkit::wait_until([&] { return !service::is_process_running_by_path(app); },
                                        std::chrono::seconds(10)));
    }
    ::unsetenv("CUMBREL_MAIN_APP_LOG");
    ::unsetenv("CUMBREL_MAIN_APP_QUEUE");
}

TEST_F(CommandTest, OnlyOldDataFilesOfThisServiceArePruned) {
    std::string fresh = service::write_data_file("download", "<download/>");
    std::string old = service::write_data_file("upload", "<upload/>");
    ASSERT_FALSE(fresh.empty());
    ASSERT_FALSE(old.empty());
    std::string other = sandbox.path() + "/tmp/download.data";
    std::ofstream(other) << "x";
    std::string lookalike = sandbox.path() + "/tmp/upload_0123456789abcdeX.data";
    std::ofstream(lookalike) << "x";
    std::time_t two_days_ago = std::time(nullptr) - 2 * 24 * 3600;
    for (const auto& path : {old, other, lookalike}) boost::filesystem::last_write_time(path, two_days_ago);
    service::prune_data_files(24 * 3600);
    EXPECT_FALSE(boost::filesystem::exists(old));
    EXPECT_TRUE(boost::filesystem::exists(fresh));
    EXPECT_TRUE(boost::filesystem::exists(other));
    EXPECT_TRUE(boost::filesystem::exists(lookalike));
}

TEST(ShareList, WholeBlocksDecipheredTailKeptCutAtNul) {
    auto s = bridge_test::base_settings("/tmp");
    service::set_current_settings(s);
    std::string plain = std::string("0123456789abcdef") + "xyz";  // 19 bytes: two blocks and three left
    std::string out;
    EXPECT_EQ(service::decrypt_file_list(encipher_share_list(plain), out), 0);
    EXPECT_EQ(out, plain);
    EXPECT_EQ(service::decrypt_file_list(encipher_share_list(std::string("abc\0\0\0\0\0", 8)), out), 0);
    EXPECT_EQ(out, "abc");
    EXPECT_EQ(service::decrypt_file_list("", out), 5);
    service::set_current_settings(service::ServiceSettings());
}

struct Recorder : service::NotifyCenter {
    std::vector<std::string>* log;
    std::string name;
    Recorder(std::vector<std::string>* l, std::string n) : log(l), name(std::move(n)) {}
    int ipc_message(const std::string& text) override {
        log->push_back(name + ":" + text);
        return 0;
    }
};

TEST(NotifyCenter, OrderDuplicatesAndRemoval) {
    std::vector<std::string> log;
    auto a = std::make_shared<Recorder>(&log, "A");
    auto b = std::make_shared<Recorder>(&log, "B");
    using service::NotifyCenter;
    using service::NotifyEvent;
    NotifyCenter::notify_ipc_message("nobody");
    EXPECT_TRUE(log.empty());
    NotifyCenter::register_event(NotifyEvent::ipc_message, a);
    NotifyCenter::register_event(NotifyEvent::ipc_message, b);
    NotifyCenter::register_event(NotifyEvent::ipc_message, a);
    NotifyCenter::notify_ipc_message("m");
    EXPECT_EQ(log, (std::vector<std::string>{"A:m", "B:m", "A:m"}));
    NotifyCenter::unregister(NotifyEvent::ipc_message, a);
    NotifyCenter::unregister(NotifyEvent::ipc_message, b);
    log.clear();
    NotifyCenter::notify_ipc_message("n");
    EXPECT_EQ(log, (std::vector<std::string>{"A:n"}));
    NotifyCenter::unregister(NotifyEvent::ipc_message, a);
    EXPECT_EQ(NotifyCenter::subscriber_count(NotifyEvent::ipc_message), 0u);
}

}  // namespace
