#pragma once

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <utility>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>
#include <openssl/evp.h>

#include "base/messageloop/message_loop_manager.h"
#include "base/util/setting_store.h"
#include "quayforge/weburl/web_url_manager.h"
#include "tools/testkit/sandbox.h"

namespace weburl_test {

// Application settings held in memory, answering as the settings store does.
class MemoryAppStore : public base::util::AppSettingStore {
public:
    int get_string(const std::string& s, const std::string& k, std::string& v) override {
        std::lock_guard<std::mutex> lock(mutex);
        auto it = values.find({s, k});
        if (it == values.end()) return 1;
        v = it->second;
        return 0;
    }
    int set_string(const std::string& s, const std::string& k, const std::string& v) override {
        std::lock_guard<std::mutex> lock(mutex);
        if (s != "local_info") return 7;
        values[{s, k}] = v;
        return 0;
    }
    int commit_to_file() override { return 2; }
    void put(const std::string& s, const std::string& k, const std::string& v) {
        std::lock_guard<std::mutex> lock(mutex);
        values[{s, k}] = v;
    }
    void erase(const std::string& s, const std::string& k) {
        std::lock_guard<std::mutex> lock(mutex);
        values.erase({s, k});
    }
    std::mutex mutex;
    std::map<std::pair<std::string, std::string>, std::string> values;
};

inline std::shared_ptr<MemoryAppStore>& app_store() {
    static std::shared_ptr<MemoryAppStore> store;
    return store;
}

inline base::util::SettingStores memory_stores() {
    base::util::SettingStores stores;
    stores.app = app_store();
    return stores;
}

// Digests through OpenSSL's generic interface, apart from the table's own path.
inline std::string digest_hex(const std::string& bytes, const EVP_MD* kind) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, kind, nullptr);
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}
inline std::string sha1_hex(const std::string& bytes) { return digest_hex(bytes, EVP_sha1()); }
inline std::string md5_hex(const std::string& bytes) { return digest_hex(bytes, EVP_md5()); }

// Textbook RC4, to make a sign key the way the service delivers it.
inline std::string rc4(const std::string& data, const std::string& key) {
    unsigned char s[256];
    for (int i = 0; i < 256; ++i) s[i] = static_cast<unsigned char>(i);
    for (int i = 0, j = 0; i < 256; ++i) {
        j = (j + s[i] + static_cast<unsigned char>(key[i % key.size()])) & 255;
        std::swap(s[i], s[j]);
    }
    std::string out = data;
    for (std::size_t n = 0, i = 0, j = 0; n < data.size(); ++n) {
        i = (i + 1) & 255;
        j = (j + s[i]) & 255;
        std::swap(s[i], s[j]);
        out[n] = static_cast<char>(data[n] ^ s[(s[i] + s[j]) & 255]);
    }
    return out;
}

inline std::string base64(const std::string& bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&out[0]),
                                  reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

// Roots point at loopback; every test starts from a fresh table on running loops.
class WebUrlFixture : public ::testing::Test {
protected:
    static constexpr const char* kWebHttps = "https://127.0.0.1:9443/";
    static constexpr const char* kWebHttp = "http://127.0.0.1:9080/";

    void SetUp() override {
        setenv("XDG_DATA_HOME", box.file("data").c_str(), 1);
        app_store() = std::make_shared<MemoryAppStore>();
        previous = base::util::set_setting_store_source(&memory_stores);
        ASSERT_TRUE(base::messageloop::initialize());
        put_roots();
        store().put("local_info", "cuid", "TMMV-TEST");
    }
    void TearDown() override {
        table.reset();
        base::messageloop::uninitialize();
        base::util::set_setting_store_source(previous);
    }

    MemoryAppStore& store() { return *app_store(); }

    void put_roots() {
        const std::pair<const char*, const char*> roots[] = {
            {"cumbrel_http_root_path", kWebHttp},
            {"cumbrel_https_root_path", kWebHttps},
            {"pass_http_root_path", "http://127.0.0.1:9081/"},
            {"pass_https_root_path", "https://127.0.0.1:9444/"},
            {"zdx_root_path_http", "http://127.0.0.1:9082/"},
            {"zdx_root_path_https", "https://127.0.0.1:9445/"},
            {"game_zof_root_path_http", "http://127.0.0.1:9083/"},
            {"game_zof_root_path_https", "https://127.0.0.1:9446/"},
            {"zdx_upload_server", "https://127.0.0.1:9447"},
        };
        for (const auto& root : roots) store().put("url", root.first, root.second);
    }

    boost::shared_ptr<weburl::WebUrlManager> make_table() {
        table = boost::make_shared<weburl::WebUrlManager>();
        table->set_tick_source([this] { return now_ms; });
        EXPECT_EQ(table->initialize(), 0);
        return table;
    }

    // A login whose sign key is `plain` enciphered with the user key.
    static std::string login_json(const std::string& uk, const std::string& plain, const std::string& extra = "") {
        return R"({"uk":")" + uk + R"(","cookies":["TMUSS=abc","STOKEN=def"],"sign_key":")" +
               base64(rc4(plain, uk)) + R"(","tmuss":"tmuss-token","stoken":"st-1","mdr":"folder7")" + extra + "}";
    }

    static std::string without_logid(const std::string& url) {
        return std::regex_replace(url, std::regex("&logid=[^&]*"), "&logid=L");
    }

    testkit::Sandbox box{"weburl"};
    int64_t now_ms = 1000000;
    boost::shared_ptr<weburl::WebUrlManager> table;
    base::util::SettingStoreSource previous = nullptr;
};

}  // namespace weburl_test
