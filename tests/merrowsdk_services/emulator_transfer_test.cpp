// A test host's transfer engine moving real bytes with the service emulator over HTTPS for
// the engine's transfer hand-overs, and reporting start, progress and end back.
#include <gtest/gtest.h>
#include <curl/curl.h>

#include <condition_variable>
#include <deque>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include "base/util/digest.h"
#include "base/util/url_encoding.h"
#include "merrowsdk/filetransfer/file_trans_manager.h"
#include "merrowsdk/utility/utility.h"
#include "tests/merrowsdk_services/recording_host.h"
#include "tools/emulator/service_emulator.h"
#include "tools/testkit/sandbox.h"
#include "tools/testkit/wait_until.h"

using boost::property_tree::ptree;
using merrow_test::RecordingHost;

namespace {

// The host's transfer engine: one thread working through the hand-overs in order.
class TestTransferEngine {
public:
    TestTransferEngine(std::string root, std::string ca, std::string tmuss)
        : _root(std::move(root)), _ca(std::move(ca)), _cookie("TMUSS=" + tmuss) {
        _thread = std::thread([this] { run(); });
    }
    ~TestTransferEngine() {
        {
            std::lock_guard<std::mutex> lock(_mutex);
            _stop = true;
        }
        _wake.notify_all();
        _thread.join();
    }
    void add(bool download, const std::string& json) {
        {
            std::lock_guard<std::mutex> lock(_mutex);
            _jobs.push_back({download, json});
        }
        _wake.notify_all();
    }
    static TestTransferEngine* current;

private:
    struct Job {
        bool download;
        std::string json;
    };

    void report(bool download, const std::string& kind, const std::string& id, const std::string& extra) {
        const std::string text = "{\"" + kind + "\":{\"task_id\":\"" + id + "\"" + extra + "}}";
        auto trans = utility::get_file_trans_manager();
        if (!trans) return;
        if (kind == "start") trans->notify_sync_file_transfer_start(download, text.c_str());
        if (kind == "progress") trans->notify_sync_file_transfer_progress(download, text.c_str());
        if (kind == "end") trans->notify_sync_file_transfer_end(download, text.c_str());
    }

    CURL* handle(const std::string& url) {
        CURL* curl = curl_easy_init();
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_CAINFO, _ca.c_str());
        curl_easy_setopt(curl, CURLOPT_COOKIE, _cookie.c_str());
        curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
        return curl;
    }

    static size_t collect(char* data, size_t size, size_t count, void* out) {
        static_cast<std::string*>(out)->append(data, size * count);
        return size * count;
    }

    long post(const std::string& url, const std::string& body, std::string& reply) {
        CURL* curl = handle(url);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &TestTransferEngine::collect);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
        curl_easy_perform(curl);
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        curl_easy_cleanup(curl);
        return status;
    }

    void download(const ptree& item) {
        const std::string id = item.get<std::string>("task_id");
        const std::string local = item.get<std::string>("local_path");
        report(true, "start", id, "");
        std::string bytes;
        CURL* curl = handle(_root + "rest/2.0/zdx/file?method=download&path=" +
                            base::util::url_encode(item.get<std::string>("server_path")));
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &TestTransferEngine::collect);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &bytes);
        const CURLcode code = curl_easy_perform(curl);
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        curl_easy_cleanup(curl);
        std::ofstream(local, std::ios::binary) << bytes;
        report(true, "progress", id, ",\"finished\":\"" + std::to_string(bytes.size()) + "\"");
        report(true, "end", id, ",\"error\":\"" + std::to_string(code == CURLE_OK && status == 200 ? 0 : status) +
                                    "\",\"md5\":\"" + base::util::md5(bytes) + "\"");
    }

    void upload(const std::string& folder, const ptree& item) {
        const std::string id = item.get<std::string>("task_id");
        std::ifstream in(item.get<std::string>("local_path"), std::ios::binary);
        std::stringstream content;
        content << in.rdbuf();
        const std::string bytes = content.str();
        const std::string path = folder + "/" + item.get<std::string>("name");
        const std::string md5 = base::util::md5(bytes);
        const std::string common = "path=" + base::util::url_encode(path) + "&size=" + std::to_string(bytes.size()) +
                                   "&isdir=0&block_list=[\"" + md5 + "\"]";
        report(false, "start", id, "");
        std::string reply;
        post(_root + "api/precreate", common + "&autoinit=1", reply);
        ptree pre;
        std::istringstream pre_text(reply);
        boost::property_tree::read_json(pre_text, pre);
        const std::string upload_id = pre.get<std::string>("uploadid", "");

        CURL* curl = handle(_root + "rest/2.0/zdx/superfile2?method=upload&path=" + base::util::url_encode(path) +
                            "&uploadid=" + upload_id + "&partseq=0&partoffset=0");
        curl_mime* mime = curl_mime_init(curl);
        curl_mimepart* part = curl_mime_addpart(mime);
        curl_mime_name(part, "file");
        curl_mime_filename(part, "blob");
        curl_mime_data(part, bytes.data(), bytes.size());
        curl_easy_setopt(curl, CURLOPT_MIMEPOST, mime);
        std::string block_reply;
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &TestTransferEngine::collect);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &block_reply);
        curl_easy_perform(curl);
        curl_easy_cleanup(curl);
        curl_mime_free(mime);
        report(false, "progress", id, ",\"finished\":\"" + std::to_string(bytes.size()) + "\"");

        reply.clear();
        const long status = post(_root + "api/create", common + "&uploadid=" + upload_id, reply);
        ptree created;
        std::istringstream created_text(reply);
        boost::property_tree::read_json(created_text, created);
        report(false, "end", id, ",\"error\":\"" + created.get<std::string>("errno", std::to_string(status)) + "\"");
    }

    void run() {
        for (;;) {
            Job job;
            {
                std::unique_lock<std::mutex> lock(_mutex);
                _wake.wait(lock, [this] { return _stop || !_jobs.empty(); });
                if (_jobs.empty()) return;
                job = _jobs.front();
                _jobs.pop_front();
            }
            ptree request;
            std::istringstream text(job.json);
            boost::property_tree::read_json(text, request);
            if (job.download) {
                for (const auto& item : request) download(item.second);
            } else {
                for (const auto& item : request.get_child("files")) upload(request.get<std::string>("server_path"), item.second);
            }
        }
    }

    std::string _root;
    std::string _ca;
    std::string _cookie;
    std::mutex _mutex;
    std::condition_variable _wake;
    std::deque<Job> _jobs;
    bool _stop = false;
    std::thread _thread;
};

TestTransferEngine* TestTransferEngine::current = nullptr;

void host_add(bool download, const char* json) { TestTransferEngine::current->add(download, json); }
void host_pause(bool, unsigned) {}
void host_delete(bool, unsigned) {}
bool host_full(bool) { return false; }
void host_check(const char*, const char*) {}

}  // namespace

TEST(TransferThroughEmulator, DownloadByLinkAndUploadProtocolReportToCallbacksInIdOrder) {
    emulator::ServiceEmulator service;
    service.start();
    const auto alice = service.users().by_uk("1001");
    ASSERT_TRUE(alice);
    const std::string payload = "bytes of the cloud file " + std::string(100000, 'c');
    ASSERT_EQ(service.put_file("1001", "0", "/docs/a.bin", payload), 0);

    RecordingHost host;
    ASSERT_EQ(host.start(), 0);
    TestTransferEngine engine(service.root(), service.certificates().ca_cert, alice->tmuss);
    TestTransferEngine::current = &engine;
    auto trans = utility::get_file_trans_manager();
    ASSERT_EQ(trans->set_file_transfer_function(&host_add, &host_pause, &host_delete, &host_full, &host_check), 0);

    std::mutex mutex;
    std::vector<std::string> seen;
    std::vector<std::string> ends;
    auto task = [&](const std::string& name) {
        return [&, name](bool download, const ptree& message) {
            std::lock_guard<std::mutex> lock(mutex);
            const std::string kind = message.begin()->first;
            seen.push_back(name + ":" + (download ? "down:" : "up:") + kind);
            if (kind == "end" && name == "first") {
                ends.push_back(message.get<std::string>("end.task_id") + "=" + message.get<std::string>("end.error"));
            }
            return 0;
        };
    };
    ASSERT_EQ(trans->register_task_callback(task("first")), 1);
    ASSERT_EQ(trans->register_task_callback(task("second")), 2);

    testkit::Sandbox box("transfer");
    ptree downloads;
    ptree one;
    one.put("task_id", "d1");
    one.put("server_path", "/docs/a.bin");
    one.put("local_path", box.file("a.bin"));
    downloads.push_back({"", one});
    ASSERT_EQ(trans->download_sync_items(downloads), 0);

    const std::string upload_bytes = "local bytes going up " + std::string(70000, 'u');
    box.write("up.bin", upload_bytes);
    ptree files;
    ptree file;
    file.put("task_id", "u1");
    file.put("local_path", box.file("up.bin"));
    file.put("name", "up.bin");
    files.push_back({"", file});
    ASSERT_EQ(trans->upload_sync_items(files, "/docs"), 0);

    ASSERT_TRUE(testkit::wait_until([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return ends.size() == 2;
    }, std::chrono::seconds(30)));
    host.drain_worker();
    {
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_EQ(ends, (std::vector<std::string>{"d1=0", "u1=0"}));
        const std::vector<std::string> expected = {
            "first:down:start", "second:down:start", "first:down:progress", "second:down:progress",
            "first:down:end",   "second:down:end",   "first:up:start",      "second:up:start",
            "first:up:progress", "second:up:progress", "first:up:end",      "second:up:end"};
        EXPECT_EQ(seen, expected);
    }
    std::ifstream in(box.file("a.bin"), std::ios::binary);
    std::stringstream got;
    got << in.rdbuf();
    EXPECT_EQ(got.str(), payload) << "the download's bytes";
    const auto uploaded = service.store().find("u1001", "/docs/up.bin");
    ASSERT_TRUE(uploaded);
    EXPECT_EQ(uploaded->size, static_cast<std::int64_t>(upload_bytes.size()));
    EXPECT_EQ(uploaded->md5, base::util::md5(upload_bytes));
    host.stop();
    TestTransferEngine::current = nullptr;
}
