#pragma once

#include <filesystem>
#include <fstream>
#include <random>
#include <set>

#include "base/platform/platform_library.h"
#include "tests/quayforge_sdk/upload_fixture.h"
#include "tools/emulator/service_emulator.h"
#include "tools/testkit/wait_until.h"

namespace sdk_test {

inline std::string random_bytes(std::size_t size, unsigned seed) {
    std::mt19937_64 rng(seed);
    std::string out(size, '\0');
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        const std::uint64_t v = rng();
        std::memcpy(&out[i], &v, 8);
    }
    for (; i < size; ++i) out[i] = static_cast<char>(rng());
    return out;
}

// The upload library stand-in beside a kernel folder of the test's own, with the service
// root and CA in "tcusdk.json" next to it, and the emulator as the service.
class TcusdkFixture : public UploadFixture {
protected:
    void SetUp() override {
        UploadFixture::SetUp();
        service.start();
        place_library(box.file("Frameworks"));
    }
    void TearDown() override {
        g_object_upload_sdk_adapter.uninitialize();
        UploadFixture::TearDown();
    }

    void place_library(const std::string& folder) {
        namespace fs = std::filesystem;
        fs::create_directories(folder);
        fs::copy_file(TCUSDK_LIBRARY_FILE, fs::path(folder) / "libtcusdk.so", fs::copy_options::overwrite_existing);
        fs::copy_file(service.certificates().ca_cert, fs::path(folder) / "cacert.pem",
                      fs::copy_options::overwrite_existing);
        std::ofstream(fs::path(folder) / "tcusdk.json")
            << nlohmann::json{{"root", service.root()}, {"ca_file", folder + "/cacert.pem"}}.dump();
        auto libraries = utility::get_library_manager();
        ASSERT_TRUE(libraries);
        (void)libraries->unregister_library(base::platform::kLibraryUpload);
        ASSERT_EQ(0, libraries->register_library(base::platform::kLibraryUpload, folder + "/libtcusdk.so"));
    }
    void login(const std::string& uk = "1001") {
        ASSERT_EQ(0, adapter()->set_login_state(service.users().by_uk(uk)->login_json().dump().c_str()));
    }
    std::string local(const std::string& relative, const std::string& content) {
        namespace fs = std::filesystem;
        const fs::path path = fs::path(box.file("local")) / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
        return path.string();
    }
    static std::string items(const std::vector<std::string>& paths) {
        nlohmann::json array = nlohmann::json::array();
        for (const auto& p : paths) array.push_back({{"local_path", p}});
        return array.dump();
    }
    // The cloud file's bytes, or "<missing>".
    std::string cloud(const std::string& path, const std::string& space = "u1001") {
        auto entry = service.store().find(space, path);
        if (!entry) return "<missing>";
        std::ifstream in(service.store().content_path(entry->md5), std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    bool arrived(const std::string& path, const std::string& bytes, const std::string& space = "u1001") {
        if (testkit::wait_until([&] { return service.store().find(space, path).has_value(); },
                                std::chrono::seconds(20))) {
            return cloud(path, space) == bytes;
        }
        // What the service saw and what the library holds, to tell why.
        for (const auto& call : service.calls().since(0)) {
            ADD_FAILURE() << call.endpoint << " " << call.status << " " << call.error << " " << call.target.substr(0, 200);
        }
        boost::property_tree::ptree page;
        std::int32_t total = 0;
        (void)adapter()->get_task_items(0, 0, 0, page, 0, &total);
        ADD_FAILURE() << "tasks: " << base::util::convert_ptree_to_string(page);
        std::ifstream log(box.file("agent.log"));
        for (std::string line; std::getline(log, line);) {
            if (line.find("upload::") != std::string::npos) ADD_FAILURE() << line;
        }
        return false;
    }
    std::int32_t top_level_tasks(const char* cid = "0") {
        std::int32_t w = -1, r = -1, p = -1, f = -1;
        if (adapter()->get_task_count(cid, 0, &w, &r, &p, &f) != 0) return -1;
        return w + r + p + f;
    }
    // Every part sent with a 200 answer, by upload id and part number.
    std::multiset<std::string> parts_sent() {
        std::multiset<std::string> parts;
        for (const auto& call : service.calls().since(0, "rest/2.0/zdx/superfile2")) {
            if (call.status != 200) continue;
            auto value = [&](const std::string& key) {
                const std::size_t at = call.target.find(key + "=");
                if (at == std::string::npos) return std::string();
                const std::size_t end = call.target.find('&', at);
                return call.target.substr(at + key.size() + 1, end == std::string::npos ? std::string::npos
                                                                                          : end - at - key.size() - 1);
            };
            parts.insert(value("uploadid") + "#" + value("partseq"));
        }
        return parts;
    }

    emulator::ServiceEmulator service;
};

}  // namespace sdk_test
