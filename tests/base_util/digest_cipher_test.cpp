#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>

#include "base/util/aes_cipher.h"
#include "base/util/base64.h"
#include "base/util/des_cipher.h"
#include "base/util/digest.h"
#include "base/util/rc4_cipher.h"
#include "tests/base_util/openssl_peer.h"
#include "tools/testkit/sandbox.h"

namespace {

using base_util_test::run_openssl;
using base_util_test::to_hex;

const std::string kKey = "0123456789abcdef0123456789ABCDEF";  // 32 bytes
const std::string kIv = "fedcba9876543210";                    // 16 bytes

std::string random_bytes(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(gen());
    return s;
}

std::string decode(const std::string& text) {
    int len = 0;
    unsigned char* raw = base::util::base64_decode(text.data(), static_cast<int>(text.size()), &len);
    std::string out(reinterpret_cast<char*>(raw), static_cast<size_t>(len));
    delete[] raw;
    return out;
}

TEST(Md5, KnownDigestsAndEmptyInput) {
    EXPECT_EQ(base::util::md5("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(base::util::md5(""), "") << "an empty text has no digest, not the digest of zero bytes";
    EXPECT_EQ(to_hex(base::util::md5_raw_key("abc")), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(base::util::md5_raw_key(""), "");
}

TEST(Md5, FileDigestHonoursTheSizeLimitAndAgreesWithOpenssl) {
    testkit::Sandbox box;
    const std::string content = random_bytes(8192 * 3 + 17, 5);
    const std::string path = box.write("f.bin", content);
    const std::string peer = run_openssl(box, {"dgst", "-md5", "-r"}, content).substr(0, 32);
    struct Case {
        const char* name;
        int64_t limit;
        std::string expected;
    } cases[] = {
        {"no limit", 0, peer},
        {"negative limit means no limit", -5, peer},
        {"limit equal to the size", static_cast<int64_t>(content.size()), peer},
        {"limit below the size", static_cast<int64_t>(content.size()) - 1, ""},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(base::util::get_file_md5(path, c.limit), c.expected);
    }
    int64_t none = 0;
    EXPECT_EQ(base::util::get_file_md5(box.file("missing"), none), "");
    EXPECT_EQ(base::util::get_file_md5("", none), "");
    EXPECT_EQ(base::util::get_file_md5(box.path(), none), "") << "a folder cannot be digested";
}

TEST(AesCfb, MatchesOpensslAndRoundTrips) {
    testkit::Sandbox box;
    for (size_t n : {1u, 15u, 16u, 17u, 100u, 4097u}) {
        SCOPED_TRACE(n);
        const std::string plain = random_bytes(n, static_cast<unsigned>(n));
        const std::string text = base::util::aes_encrypt(plain, kKey, kIv);
        ASSERT_FALSE(text.empty());
        EXPECT_NE(text.back(), '\n');
        const std::string peer = run_openssl(
            box, {"enc", "-aes-256-cfb", "-K", to_hex(kKey), "-iv", to_hex(kIv), "-nosalt"}, plain);
        EXPECT_EQ(decode(text), peer);
        EXPECT_EQ(base::util::aes_decrypt(text, kKey, kIv), plain);
    }
}

TEST(AesCfb, RefusesEmptyOrShortKeyMaterial) {
    const struct {
        const char* name;
        std::string text, key, iv;
    } cases[] = {
        {"empty text", "", kKey, kIv},
        {"empty key", "x", "", kIv},
        {"empty iv", "x", kKey, ""},
        {"key shorter than 32 bytes", "x", kKey.substr(0, 31), kIv},
        {"iv shorter than 16 bytes", "x", kKey, kIv.substr(0, 15)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(base::util::aes_encrypt(c.text, c.key, c.iv), "");
        EXPECT_EQ(base::util::aes_decrypt(c.text.empty() ? "" : "QUJD", c.key, c.iv), "");
    }
}

TEST(AesCbc, PadsToWholeBlocksMatchesOpensslAndLeavesTheIvAlone) {
    testkit::Sandbox box;
    for (size_t n : {1u, 15u, 16u, 31u, 32u, 1000u}) {
        SCOPED_TRACE(n);
        const std::string plain = random_bytes(n, static_cast<unsigned>(n) + 100);
        const std::string iv = kIv;
        const std::string text = base::util::aes_cbc_encrypt_base64(kKey, iv, plain);
        const std::string cipher = decode(text);
        EXPECT_EQ(cipher.size(), (n / 16 + 1) * 16) << "a whole block of padding on a multiple of 16";
        EXPECT_EQ(cipher, run_openssl(box, {"enc", "-aes-256-cbc", "-K", to_hex(kKey), "-iv", to_hex(kIv), "-nosalt"}, plain));
        EXPECT_EQ(base::util::aes_cbc_decrypt_base64(kKey, iv, text), plain);
        EXPECT_EQ(iv, kIv);
    }
    EXPECT_EQ(base::util::aes_cbc_encrypt_base64(kKey, kIv, ""), "");
}

TEST(AesCbc, RefusesBadPaddingAndBrokenCiphertext) {
    testkit::Sandbox box;
    // Ciphertexts made by the peer without padding, so the last plain byte is chosen here.
    const auto raw_cbc = [&](const std::string& plain) {
        const std::string cipher = run_openssl(
            box, {"enc", "-aes-256-cbc", "-K", to_hex(kKey), "-iv", to_hex(kIv), "-nosalt", "-nopad"}, plain);
        std::unique_ptr<char[]> text(base::util::base64_encode(
            reinterpret_cast<const unsigned char*>(cipher.data()), static_cast<int>(cipher.size())));
        return std::string(text.get());
    };
    const std::string block15(15, 'p');
    const struct {
        const char* name;
        std::string text;
        std::string plain;
    } cases[] = {
        {"last byte 0 is invalid padding", raw_cbc(block15 + '\0'), ""},
        {"last byte 17 is invalid padding", raw_cbc(block15 + '\x11'), ""},
        {"last byte 16 strips the whole block", raw_cbc(std::string(16, '\x10')), ""},
        {"last byte 1 strips one byte", raw_cbc(block15 + '\x01'), block15},
        {"only the last byte is examined", raw_cbc(std::string(14, 'p') + "\x07\x02"), std::string(14, 'p')},
        {"not a whole block", "QUJD", ""},
        {"nothing decodes", "***", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(base::util::aes_cbc_decrypt_base64(kKey, kIv, c.text), c.plain);
    }
    EXPECT_EQ(base::util::aes_cbc_decrypt_base64(kKey, "", "QUJD"), "");
}

TEST(Rc4, MatchesOpensslsLegacyCipherAndRoundTrips) {
    testkit::Sandbox box;
    const std::string key = "sixteen byte key";
    const std::string data = random_bytes(5000, 9);
    const std::string enciphered = base::util::rc4_crypt(data, key);
    EXPECT_EQ(enciphered.size(), data.size());
    EXPECT_EQ(enciphered, run_openssl(box, {"enc", "-rc4", "-provider", "legacy", "-provider", "default", "-K",
                                            to_hex(key), "-nosalt"},
                                      data));
    EXPECT_EQ(base::util::rc4_crypt(enciphered, key), data);
    EXPECT_EQ(base::util::rc4_crypt("", key), "");
    EXPECT_EQ(base::util::rc4_crypt(data, ""), "") << "no key, no cipher: never a pass-through";
}

TEST(Rc4, PreviousClientSettingsAreKeyedWithTheKeysDigest) {
    const std::string key = "settings key";
    const std::string xml = "<?xml version=\"1.0\"?><s a=\"1\"/>";
    // Stored with RC4 keyed by the digest, as the previous client wrote it.
    const std::string stored = base::util::rc4_crypt(xml, base::util::md5_raw_key(key));
    EXPECT_EQ(base::util::rc4_lirrabrowser_crypt(stored, key), xml);
    // UTF-16LE with its byte-order mark comes back as UTF-8.
    std::string wide = "\xFF\xFE";
    const char16_t units[] = {u'<', u'a', u'>', 0x00E9, 0xD83D, 0xDE00, u'<', u'/', u'a', u'>'};
    for (char16_t u : units) {
        wide.push_back(static_cast<char>(u & 0xFF));
        wide.push_back(static_cast<char>(u >> 8));
    }
    const std::string stored_wide = base::util::rc4_crypt(wide, base::util::md5_raw_key(key));
    EXPECT_EQ(base::util::rc4_lirrabrowser_crypt(stored_wide, key), "<a>\xC3\xA9\xF0\x9F\x98\x80</a>");
    EXPECT_EQ(base::util::rc4_lirrabrowser_crypt(stored, ""), "");
}

TEST(Des, DecryptsWhatOpensslEnciphersWithTheKeyAsIv) {
    testkit::Sandbox box;
    const unsigned char key[8] = {0x13, 0x34, 0x57, 0x79, 0x9B, 0xBC, 0xDF, 0xF1};
    const std::string key_text(reinterpret_cast<const char*>(key), 8);
    const std::string plain = random_bytes(64, 21);
    const std::string cipher = run_openssl(box, {"enc", "-des-cbc", "-provider", "legacy", "-provider", "default", "-K",
                                                 to_hex(key_text), "-iv", to_hex(key_text), "-nosalt", "-nopad"},
                                           plain);
    ASSERT_EQ(cipher.size(), plain.size());
    std::string out(plain.size(), '\0');
    EXPECT_EQ(base::util::des_decrypt_cbc(reinterpret_cast<const unsigned char*>(cipher.data()), key,
                                          reinterpret_cast<unsigned char*>(&out[0]), static_cast<int>(cipher.size())),
              1);
    EXPECT_EQ(out, plain);
}

TEST(Des, RefusesMissingArgumentsAndPartialBlocks) {
    unsigned char buf[16] = {};
    const unsigned char key[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(base::util::des_decrypt_cbc(buf, key, nullptr, 16), 0);
    EXPECT_EQ(base::util::des_decrypt_cbc(nullptr, key, buf, 16), 0);
    EXPECT_EQ(base::util::des_decrypt_cbc(buf, nullptr, buf, 16), 0);
    EXPECT_EQ(base::util::des_decrypt_cbc(buf, key, buf, 12), 0);
    EXPECT_EQ(base::util::des_decrypt_cbc(buf, key, buf, 16), 1);
}

}  // namespace
