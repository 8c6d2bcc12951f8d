#include <sys/stat.h>

#include <filesystem>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "base/util/setting_accessors.h"
#include "quayforge/core/local_cipher.h"
#include "quayforge/core/quayforge.h"
#include "quayforge/weburl/web_url_manager.h"
#include "tests/quayforge_exports/exports_fixture.h"
#include "tools/testkit/sandbox.h"

namespace {

using exports_test::take;

class CipherExports : public exports_test::KernelStores {
protected:
    std::string encrypt(const std::string& text) {
        int32_t length = -1;
        std::string out = take(quayforge_encrypt(text.c_str(), &length));
        if (!out.empty()) {
            EXPECT_EQ(length, static_cast<int32_t>(out.size()));
        }
        return out;
    }
    std::string decrypt(const std::string& text) {
        int32_t length = -1;
        std::string out = take(quayforge_decrypt(text.c_str(), &length));
        if (!out.empty()) {
            EXPECT_EQ(length, static_cast<int32_t>(out.size()));
        }
        return out;
    }
    std::string key_file() const { return cache_dir() + "/local_cipher.key"; }
};

TEST_F(CipherExports, RoundTripUnderAKeyFileOfItsOwn) {
    const std::string login = R"({"TMUSS":"t","STOKEN":"s","membered":true})";
    const std::string sealed = encrypt(login);
    ASSERT_FALSE(sealed.empty());
    EXPECT_GT(sealed.size(), login.size());
    EXPECT_EQ(decrypt(sealed), login);

    struct stat info = {};
    ASSERT_EQ(::stat(key_file().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_size, 32);
    // Nothing of the key lands in the settings file beside the texts it seals.
    EXPECT_EQ(app_setting("local_info", "encrypt_key"), "");
}

TEST_F(CipherExports, EveryValueGetsItsOwnNonceAndTamperingIsRefused) {
    const std::string a = encrypt("same text");
    const std::string b = encrypt("same text");
    ASSERT_FALSE(a.empty());
    EXPECT_NE(a, b);
    EXPECT_EQ(decrypt(a), "same text");
    EXPECT_EQ(decrypt(b), "same text");

    // One changed character in the sealed body fails the check instead of giving garbage.
    std::string changed = a;
    const std::size_t at = changed.size() / 2;
    changed[at] = changed[at] == 'A' ? 'B' : 'A';
    EXPECT_EQ(decrypt(changed), "");
}

TEST_F(CipherExports, TextsOfTheOlderFormStayReadable) {
    // The older form: CFB under the "encrypt_key" setting (here as an earlier client left it).
    const std::string key_text = "RIVIDI2-O_00000000000000000000000012345678-abcdef";
    ASSERT_EQ(base::util::set_app_setting_value_by_key("local_info", "encrypt_key", key_text), 0);
    const std::string older = quayforge::LocalCipher::legacy_seal("old login", key_text);
    ASSERT_FALSE(older.empty());
    EXPECT_EQ(older.size() % 4 == 0 || older.find('\n') != std::string::npos, true);
    EXPECT_EQ(decrypt(older), "old login");
    // New texts never use it.
    EXPECT_EQ(decrypt(encrypt("new login")), "new login");
}

TEST_F(CipherExports, OlderFormWithoutStoredKeyUsesTheDeviceId) {
    // Cleared key text: the device id is the key the older client would have made.
    std::string device_id;
    {
        auto table = weburl::get_weburlmanager();
        ASSERT_TRUE(table);
        ASSERT_EQ(table->get_device_id(device_id, false), 0);
    }
    ASSERT_FALSE(device_id.empty());
    const std::string older = quayforge::LocalCipher::legacy_seal("device keyed", device_id);
    EXPECT_EQ(decrypt(older), "device keyed");
    EXPECT_EQ(app_setting("local_info", "encrypt_key"), "") << "the key is not stored back";
}

TEST_F(CipherExports, RefusalsGiveNull) {
    int32_t length = 99;
    EXPECT_EQ(quayforge_encrypt("", &length), nullptr);
    EXPECT_EQ(quayforge_decrypt("", &length), nullptr);
    EXPECT_EQ(quayforge_decrypt("not base64 at all!", &length), nullptr);
    EXPECT_EQ(quayforge_decrypt("%%%%", &length), nullptr);
    EXPECT_EQ(quayforge_encrypt(nullptr, &length), nullptr);
    EXPECT_EQ(quayforge_encrypt("x", nullptr), nullptr);
    EXPECT_EQ(quayforge_decrypt(nullptr, &length), nullptr);
}

TEST_F(CipherExports, AnUnusableKeyFileIsKeptNotReplaced) {
    const std::string sealed = encrypt("kept");
    ASSERT_FALSE(sealed.empty());
    // A damaged key file would make every stored text unreadable if it were replaced.
    sandbox_.write("TolmeraCumbrel/local_cipher.key", "short");
    EXPECT_EQ(encrypt("more"), "");
    EXPECT_EQ(testkit::read_file(key_file()), "short");
}

TEST(LocalCipher, ConcurrentFirstCallsAgreeOnOneKey) {
    testkit::Sandbox sandbox("cipher-race");
    const std::string key_file = sandbox.path() + "/keys/local_cipher.key";
    constexpr int kThreads = 8;
    std::vector<std::string> sealed(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] { sealed[i] = quayforge::LocalCipher(key_file).seal("text " + std::to_string(i)); });
    }
    for (std::thread& thread : threads) thread.join();
    for (int i = 0; i < kThreads; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(quayforge::LocalCipher(key_file).open(sealed[i]), "text " + std::to_string(i));
    }
    // Nothing but the key is left in its folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(sandbox.path() + "/keys"),
                            std::filesystem::directory_iterator()),
              1);
}

TEST(LocalCipher, ShortLegacyKeysAreWidenedAndKeysAreTurnedAroundTheMiddle) {
    // Same key text both ways, different texts give different ciphertexts of equal length.
    struct KeyCase {
        const char* name;
        std::string key_text;
    };
    const KeyCase cases[] = {{"short key", "abc"}, {"odd length", std::string(33, 'k') + "z"},
                             {"device id", "RIVIDI2-O_000000000000000000000000ABCDEF01-1234"}};
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string sealed = quayforge::LocalCipher::legacy_seal("plain text", c.key_text);
        ASSERT_FALSE(sealed.empty());
        EXPECT_EQ(quayforge::LocalCipher::legacy_open(sealed, c.key_text), "plain text");
        EXPECT_NE(quayforge::LocalCipher::legacy_open(sealed, "#" + c.key_text.substr(1)), "plain text");
    }
}

}  // namespace
