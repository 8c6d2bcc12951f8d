#include <ctime>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include "base/kernel_services.h"
#include "base/util/base64.h"
#include "base/util/digest.h"
#include "base/util/rc4_cipher.h"
#include "base/util/unique_cfg.h"
#include "base/util/url_encoding.h"
#include "tests/base_util/fake_setting_stores.h"

namespace {

using boost::property_tree::ptree;

const char kTestRc4Key[] = "TestKey-0123abcd";

struct KeyPair {
    std::string public_pem;
    std::string private_pem;
};

std::string bio_text(BIO* bio) {
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    return std::string(data, static_cast<size_t>(length));
}

const KeyPair& test_pair() {
    static const KeyPair pair = [] {
        KeyPair made;
        EVP_PKEY* key = EVP_RSA_gen(2048);
        BIO* pub = BIO_new(BIO_s_mem());
        BIO* priv = BIO_new(BIO_s_mem());
        PEM_write_bio_PUBKEY(pub, key);
        PEM_write_bio_PrivateKey(priv, key, nullptr, nullptr, 0, nullptr, nullptr);
        made.public_pem = bio_text(pub);
        made.private_pem = bio_text(priv);
        BIO_free(pub);
        BIO_free(priv);
        EVP_PKEY_free(key);
        return made;
    }();
    return pair;
}

class TestUrlTable : public base::kernel::UrlTableService {
public:
    BrowserCode get_personal_cache_dir(std::string& out) override {
        out.clear();
        return 0;
    }
    uint64_t get_uid() override { return uid; }
    int32_t get_vip_flag() override { return 1; }
    int32_t get_vip_level() override { return 7; }
    std::string get_uk() override { return uk; }
    std::string get_tmuss() override { return tmuss; }
    std::string get_stoken() override { return stoken; }
    std::string get_sign_key() override { return sign_key; }

    uint64_t uid = 0;
    std::string uk = "42";
    std::string tmuss = "tm";
    std::string stoken = "st";
    std::string sign_key = "sk";
};

class UniqueCfgTest : public ::testing::Test {
protected:
    void SetUp() override {
        CRLF_PEM();
        scope.stores.app->values[{"application", "unique_cfg_public_key"}] = base::util::url_encode(pem_crlf);
        scope.stores.app->values[{"application", "unique_cfg_rc4_key"}] = kTestRc4Key;
        base::kernel::set_url_table(table);
    }
    void TearDown() override { base::kernel::set_url_table(nullptr); }

    // The shipped key uses CR LF line ends; prove those read as well.
    void CRLF_PEM() {
        for (char c : test_pair().public_pem) {
            if (c == '\n') pem_crlf += '\r';
            pem_crlf += c;
        }
    }

    static ptree open_config(const std::string& cfg) {
        int length = 0;
        std::unique_ptr<unsigned char[]> bytes(base::util::base64_decode(cfg.c_str(), static_cast<int>(cfg.size()), &length));
        const std::string plain = base::util::rc4_crypt(std::string(reinterpret_cast<char*>(bytes.get()), length), kTestRc4Key);
        ptree tree;
        std::istringstream stream(plain);
        boost::property_tree::read_json(stream, tree);
        return tree;
    }

    static std::string seal_config(const ptree& tree) {
        std::ostringstream stream;
        boost::property_tree::write_json(stream, tree, false);
        const std::string enciphered = base::util::rc4_crypt(stream.str(), kTestRc4Key);
        std::unique_ptr<char[]> text(base::util::base64_encode(reinterpret_cast<const unsigned char*>(enciphered.data()),
                                                               static_cast<int>(enciphered.size())));
        return text.get();
    }

    static void set_times(ptree& tree, int64_t begin, int64_t end) {
        tree.put("cfg_begin_time", begin);
        tree.put("cfg_end_time", end);
        tree.put("cfg_key", base::util::md5(std::to_string(begin + end) + tree.get<std::string>("cfg_encrypted") +
                                            tree.get<std::string>("cfg_encrypted_two")));
    }

    std::string build() {
        std::string cfg;
        EXPECT_EQ(0, base::util::get_unique_cfg(cfg));
        return cfg;
    }

    base_util_test::FakeStoresScope scope;
    boost::shared_ptr<TestUrlTable> table = boost::make_shared<TestUrlTable>();
    std::string pem_crlf;
};

TEST_F(UniqueCfgTest, RoundTripCarriesTheSessionAsJson) {
    struct Case {
        const char* name;
        std::string uk;
        std::string tmuss;
        std::string record;
    } cases[] = {
        {"plain", "42", "tm",
         R"({"uk":42,"tmuss":"tm","stoken":"st","vip_flag":1,"vip_level":7,"sign_key":"sk"})"},
        {"negative id", "-42", "tm",
         R"({"uk":-42,"tmuss":"tm","stoken":"st","vip_flag":1,"vip_level":7,"sign_key":"sk"})"},
        {"letters give 0, quotes stay inside the value", "abc", "a\",\"uk\":1",
         R"({"uk":0,"tmuss":"a\",\"uk\":1","stoken":"st","vip_flag":1,"vip_level":7,"sign_key":"sk"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        table->uk = c.uk;
        table->tmuss = c.tmuss;
        const std::string cfg = build();
        EXPECT_EQ(std::string::npos, cfg.find('\n', cfg.size() - 1)) << "no line feed at the end";
        const ptree config = open_config(cfg);
        EXPECT_EQ(std::stoll(config.get<std::string>("cfg_begin_time")) + 259200,
                  std::stoll(config.get<std::string>("cfg_end_time")));
        std::string record;
        ASSERT_EQ(0, base::util::decrypt_unique_cfg(cfg, test_pair().private_pem, record));
        EXPECT_EQ(c.record, record);
        ptree parsed;
        std::istringstream stream(record);
        EXPECT_NO_THROW(boost::property_tree::read_json(stream, parsed));
    }
}

TEST_F(UniqueCfgTest, LongRecordsSplitAfter220Bytes) {
    const std::string base_record = R"({"uk":42,"tmuss":"","stoken":"st","vip_flag":1,"vip_level":7,"sign_key":"sk"})";
    struct Case {
        size_t record_size;
        bool second_block;
        int code;
    } cases[] = {{220, false, 0}, {221, true, 0}, {445, true, 0}, {446, true, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.record_size);
        table->tmuss = std::string(c.record_size - base_record.size(), 'x');
        std::string cfg = "untouched";
        ASSERT_EQ(c.code, base::util::get_unique_cfg(cfg));
        if (c.code != 0) {
            EXPECT_EQ("untouched", cfg);
            continue;
        }
        EXPECT_EQ(c.second_block, !open_config(cfg).get<std::string>("cfg_encrypted_two").empty());
        std::string record;
        ASSERT_EQ(0, base::util::decrypt_unique_cfg(cfg, test_pair().private_pem, record));
        EXPECT_EQ(c.record_size, record.size());
    }
}

TEST_F(UniqueCfgTest, ExpiredOrAlteredGives14MalformedGives1) {
    const std::string cfg = build();
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    std::string record;

    ptree fresh = open_config(cfg);
    set_times(fresh, now - 259200, now + 1);
    EXPECT_EQ(0, base::util::decrypt_unique_cfg(seal_config(fresh), test_pair().private_pem, record));

    ptree expired = open_config(cfg);
    set_times(expired, now - 259201, now - 1);
    EXPECT_EQ(14, base::util::decrypt_unique_cfg(seal_config(expired), test_pair().private_pem, record));

    ptree altered = open_config(cfg);
    std::string block = altered.get<std::string>("cfg_encrypted");
    block[10] = block[10] == 'A' ? 'B' : 'A';
    altered.put("cfg_encrypted", block);
    EXPECT_EQ(14, base::util::decrypt_unique_cfg(seal_config(altered), test_pair().private_pem, record));

    ptree missing = open_config(cfg);
    missing.erase("cfg_key");
    EXPECT_EQ(1, base::util::decrypt_unique_cfg(seal_config(missing), test_pair().private_pem, record));

    ptree zero = open_config(cfg);
    zero.put("cfg_begin_time", 0);
    EXPECT_EQ(1, base::util::decrypt_unique_cfg(seal_config(zero), test_pair().private_pem, record));

    EXPECT_EQ(1, base::util::decrypt_unique_cfg("", test_pair().private_pem, record));
    EXPECT_EQ(1, base::util::decrypt_unique_cfg(cfg, "", record));
    EXPECT_EQ(1, base::util::decrypt_unique_cfg("bm90IGpzb24=", test_pair().private_pem, record));

    // Another private key cannot open the blocks.
    EVP_PKEY* other = EVP_RSA_gen(2048);
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, other, nullptr, nullptr, 0, nullptr, nullptr);
    EXPECT_EQ(1, base::util::decrypt_unique_cfg(cfg, bio_text(bio), record));
    BIO_free(bio);
    EVP_PKEY_free(other);
}

TEST_F(UniqueCfgTest, MissingSessionOrKeysGive5) {
    std::string cfg = "untouched";
    table->stoken.clear();
    EXPECT_EQ(5, base::util::get_unique_cfg(cfg));
    table->stoken = "st";
    scope.stores.app->values.erase({"application", "unique_cfg_public_key"});
    EXPECT_EQ(5, base::util::get_unique_cfg(cfg));
    SetUp();
    scope.stores.app->values[{"application", "unique_cfg_rc4_key"}] = "";
    EXPECT_EQ(5, base::util::get_unique_cfg(cfg));
    base::kernel::set_url_table(nullptr);
    EXPECT_EQ(5, base::util::get_unique_cfg(cfg));
    EXPECT_EQ("untouched", cfg);
}

TEST_F(UniqueCfgTest, SingleBlockLimits) {
    std::string out = "x";
    EXPECT_EQ(1, base::util::rsa_encode_cfg(std::string(226, 'a'), out));
    EXPECT_EQ(0, base::util::rsa_encode_cfg("", out));
    EXPECT_EQ("", out);
    ASSERT_EQ(0, base::util::rsa_encode_cfg(std::string(225, 'a'), out));
    EXPECT_EQ(344u, out.size()) << "256 bytes, base64 without line breaks";
    std::string plain;
    EXPECT_EQ(0, base::util::rsa_decode_cfg(out, test_pair().private_pem, plain));
    EXPECT_EQ(std::string(225, 'a'), plain);
    EXPECT_EQ(1, base::util::rsa_decode_cfg(out.substr(0, 100), test_pair().private_pem, plain));
}

TEST(CaesarShift, LettersAndDigitsWrapWithinTheirRange) {
    struct Case {
        std::string plain;
        int shift;
        std::string shifted;
    } cases[] = {{"Az9-x", 3, "Dc2-a"}, {"zZ09", 10, "jJ09"}, {"abc", 0, "abc"}, {"\xE6\x8F\x90 q1", 10, "\xE6\x8F\x90 a1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.plain);
        EXPECT_EQ(c.shifted, base::util::caesar_encrypt(c.plain, c.shift));
        EXPECT_EQ(c.plain, base::util::caesar_decrypt(c.shifted, c.shift));
    }
}

}  // namespace
