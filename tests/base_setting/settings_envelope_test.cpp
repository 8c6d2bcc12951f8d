#include <gtest/gtest.h>

#include <iconv.h>

#include <string>

#include "base/setting/settings_envelope.h"

using base::setting::SettingFamily;
using base::setting::SettingsEnvelope;

namespace {

std::string to_gbk(const std::string& utf8) {
    iconv_t cd = iconv_open("GBK", "UTF-8");
    std::string in = utf8, out(utf8.size() * 2, '\0');
    char* src = in.data();
    char* dst = out.data();
    size_t left = in.size(), room = out.size();
    const size_t rc = iconv(cd, &src, &left, &dst, &room);
    iconv_close(cd);
    EXPECT_NE(rc, static_cast<size_t>(-1));
    out.resize(out.size() - room);
    return out;
}

std::string rewrap(const std::string& text, size_t width, const char* eol) {
    std::string flat, out;
    for (char c : text) {
        if (c != '\n') flat += c;
    }
    for (size_t i = 0; i < flat.size(); i += width) {
        if (i) out += eol;
        out += flat.substr(i, width);
    }
    return out;
}

}  // namespace

// Keys and cipher texts computed apart from this code (MD5 of the GBK phrase, RC4, base64).
TEST(SettingsEnvelope, KnownAnswers) {
    struct Case {
        const char* family_name;
        SettingFamily family;
        const char* phrase;
        const char* key;
    } keys[] = {
        {"application", SettingFamily::kApplication, base::setting::APP_SETTING_KEY, "a2ec24c0b2d44619ea1a1281d6d04326"},
        {"personal", SettingFamily::kPersonal, base::setting::PERSONAL_SETTING_KEY, "65605231d5aa47046d609c27b31d54d1"},
        {"debug", SettingFamily::kDebug, base::setting::DEBUG_SETTING_KEY, "d41820da993df9c7c362f1631533c978"},
    };
    for (const auto& c : keys) {
        SCOPED_TRACE(c.family_name);
        EXPECT_EQ(SettingsEnvelope::key(c.family), c.key);
        EXPECT_EQ(to_gbk(c.phrase).size(), 2 * std::string(c.phrase).size() / 3) << "two GBK bytes per character";
    }
    EXPECT_EQ(std::string(base::setting::APP_SETTING_KEY), "春风拂面绿柳成荫");
    EXPECT_EQ(std::string(base::setting::PERSONAL_SETTING_KEY), "青山隐隐水迢迢");
    EXPECT_EQ(std::string(base::setting::DEBUG_SETTING_KEY), "夜雨敲窗灯火阑珊");

    struct Sealed {
        const char* rule;
        SettingFamily family;
        std::string plain;
        std::string sealed;
    } texts[] = {
        {"application XML", SettingFamily::kApplication,
         "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<cfg_root ver=\"1.0\"><local_info cuid=\"abc\"/></cfg_root>",
         "izgBWwO4DRSVn4+v5Z1nfwHJNhnYJRKcfymZ+uTGZeSIdM9E0eMmjVbHZEObcJNrEPNI/1rP\n"
         "vaJIrdjxraGimPkmPrHZL03P3LOLNRZ9gr1eipuOGmFlkPf4mq8Qgg=="},
        {"debug INI", SettingFamily::kDebug, "[general]\nenable_time=4102444800\n[application]\nis_log_callback=true\n",
         "O5tDC2v9HazyE3UqaffYDXq3RilGCXJ6e1zrggahjeYI/1TlkZjEjTN1D96W5AAQyAM+3y0a\n3PyPZT62GemblESCrqc="},
    };
    for (const auto& t : texts) {
        SCOPED_TRACE(t.rule);
        std::string sealed, plain;
        ASSERT_TRUE(SettingsEnvelope::seal(t.plain, t.family, sealed));
        EXPECT_EQ(sealed, t.sealed);
        EXPECT_EQ(SettingsEnvelope::open(t.sealed, t.family, plain), 0);
        EXPECT_EQ(plain, t.plain);
    }
}

TEST(SettingsEnvelope, LineBreaksAfter72ThenEvery71) {
    struct Case {
        const char* rule;
        size_t plain_bytes;
        std::vector<size_t> lines;
        bool ends_with_line_feed;
    } cases[] = {
        {"short body on one line", 3, {4}, false},
        {"exactly 72 characters keep their line feed", 54, {72}, true},
        {"76 characters break after 72", 55, {72, 4}, false},
        {"144 characters give 72, 71 and 1", 108, {72, 71, 1}, false},
        {"356 characters end a full fifth line", 267, {72, 71, 71, 71, 71}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        std::string sealed;
        ASSERT_TRUE(SettingsEnvelope::seal(std::string(c.plain_bytes, 'x'), SettingFamily::kPersonal, sealed));
        std::vector<size_t> lines;
        size_t start = 0;
        for (size_t i = 0; i <= sealed.size(); ++i) {
            if (i == sealed.size() || sealed[i] == '\n') {
                if (i > start) lines.push_back(i - start);
                start = i + 1;
            }
        }
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(!sealed.empty() && sealed.back() == '\n', c.ends_with_line_feed);
    }
}

TEST(SettingsEnvelope, ReaderTakesAnyLineBreakingAndRejectsNothingSilently) {
    const std::string plain(500, 'q');
    std::string sealed, out;
    ASSERT_TRUE(SettingsEnvelope::seal(plain, SettingFamily::kApplication, sealed));
    struct Case {
        const char* rule;
        std::string text;
    } forms[] = {
        {"lines of 64", rewrap(sealed, 64, "\n")},
        {"lines of 76", rewrap(sealed, 76, "\n")},
        {"carriage-return line ends", rewrap(sealed, 72, "\r\n")},
        {"one long line", rewrap(sealed, 100000, "\n")},
        {"spaces and stray characters", " \t" + rewrap(sealed, 10, " *\n")},
    };
    for (const auto& f : forms) {
        SCOPED_TRACE(f.rule);
        EXPECT_EQ(SettingsEnvelope::open(f.text, SettingFamily::kApplication, out), 0);
        EXPECT_EQ(out, plain);
    }
    EXPECT_EQ(SettingsEnvelope::open(" \n\t\r\n", SettingFamily::kApplication, out), 0);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(SettingsEnvelope::open("", SettingFamily::kApplication, out), 0);
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(SettingsEnvelope::seal("", SettingFamily::kApplication, sealed));

    ASSERT_EQ(SettingsEnvelope::open(sealed, SettingFamily::kDebug, out), 0);
    EXPECT_NE(out, plain) << "another family's key gives other bytes";
}
