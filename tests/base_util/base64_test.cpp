#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <openssl/evp.h>

#include "base/util/base64.h"
#include "base/util/buffer_st.h"

namespace {

using base::util::base64_decode;
using base::util::base64_decode_nopadding;
using base::util::base64_encode;
using base::util::base64_encode_no_cr;

const unsigned char* bytes(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

std::string encode_text(const std::string& data) {
    std::unique_ptr<char[]> text(base64_encode(bytes(data), static_cast<int>(data.size())));
    return text ? std::string(text.get()) : std::string("<null>");
}

std::string encode_no_cr_text(const std::string& data) {
    std::unique_ptr<char[]> text(base64_encode_no_cr(bytes(data), static_cast<int>(data.size())));
    return text ? std::string(text.get()) : std::string("<null>");
}

// Decoded bytes and length, or "<null>".
std::string decode_text(const std::string& text) {
    int len = -1;
    std::unique_ptr<unsigned char[]> out(base64_decode(text.data(), static_cast<int>(text.size()), &len));
    if (!out) return "<null>";
    EXPECT_EQ(out[len], 0) << "decoded array is zero-terminated";
    return std::string(reinterpret_cast<char*>(out.get()), static_cast<size_t>(len));
}

std::string random_bytes(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(gen());
    return s;
}

std::vector<size_t> line_lengths(const std::string& text) {
    std::vector<size_t> lengths;
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '\n') {
            lengths.push_back(i - start);
            start = i + 1;
        }
    }
    return lengths;
}

TEST(Base64Encode, LineBreaksAfter72ThenEvery71AndNoFinalLineFeed) {
    struct Case {
        const char* name;
        size_t input;
        std::vector<size_t> lines;
    } cases[] = {
        {"three bytes give one group and no line feed", 3, {4}},
        {"54 bytes keep the break after the 72nd character", 54, {72, 0}},
        {"108 bytes give lines of 72, 71 and 1", 108, {72, 71, 1}},
        {"one byte is padded twice", 1, {4}},
        {"a long input keeps 71-character lines", 1000, {72, 71, 71, 71, 71, 71, 71, 71, 71, 71, 71, 71, 71, 71, 71, 71, 71, 71, 57}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string data = random_bytes(c.input, 7);
        const std::string text = encode_text(data);
        EXPECT_EQ(line_lengths(text), c.lines);
        EXPECT_EQ(decode_text(text), data) << "the lenient decoder skips the encoder's line feeds";
    }
}

TEST(Base64Encode, BufferFormEndsInLineFeedAndTwoWhenALineJustClosed) {
    for (size_t n : {3u, 54u}) {
        SCOPED_TRACE(n);
        const std::string data = random_bytes(n, 3);
        base::util::buffer_st buffer;
        buffer.failed = 0;
        base64_encode(&buffer, bytes(data), static_cast<int>(data.size()));
        const std::string text(reinterpret_cast<char*>(buffer.data), static_cast<size_t>(buffer.count));
        EXPECT_LT(buffer.count, buffer.capacity);
        EXPECT_EQ(buffer.failed, 0);
        EXPECT_EQ(text.back(), '\n');
        EXPECT_EQ(text.size() >= 2 && text[text.size() - 2] == '\n', n == 54);
        base::util::buffer_delete(&buffer);
        EXPECT_EQ(buffer.data, nullptr);
        EXPECT_EQ(buffer.count, 0);
    }
}

TEST(Base64Encode, MatchesOpensslOnOneLineAndRefusesEmptyInput) {
    for (size_t n : {1u, 2u, 3u, 4u, 5u, 57u, 1024u, 100001u}) {
        SCOPED_TRACE(n);
        const std::string data = random_bytes(n, static_cast<unsigned>(n));
        std::string peer(4 * ((n + 2) / 3) + 1, '\0');
        const int len = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&peer[0]), bytes(data), static_cast<int>(n));
        peer.resize(static_cast<size_t>(len));
        EXPECT_EQ(encode_no_cr_text(data), peer);
        std::string wrapped = encode_text(data);
        const std::vector<size_t> lines = line_lengths(wrapped);
        for (size_t l = 0; l + 1 < lines.size(); ++l) {
            ASSERT_EQ(lines[l], l == 0 ? 72u : 71u) << "line " << l;
        }
        EXPECT_LE(lines.back(), lines.size() == 1 ? 72u : 71u);
        wrapped.erase(std::remove(wrapped.begin(), wrapped.end(), '\n'), wrapped.end());
        EXPECT_EQ(wrapped, peer);
    }
    EXPECT_EQ(base64_encode(bytes("x"), 0), nullptr);
    EXPECT_EQ(base64_encode_no_cr(bytes("x"), 0), nullptr);
    EXPECT_EQ(base64_encode_no_cr(bytes("x"), -1), nullptr);
}

TEST(Base64Decode, LenientDecoderTable) {
    struct Case {
        const char* name;
        std::string text;
        std::string decoded;
    } cases[] = {
        {"one padded group gives one byte", "QQ==", "A"},
        {"line feeds between groups are skipped", "QUJD\nREVG", "ABCDEF"},
        {"an unfinished group gives an empty array", "QQ", ""},
        {"decoding stops after a padded group", "QQ==QUJD", "A"},
        {"a single pad at the end gives two bytes", "QUI=", "AB"},
        {"foreign characters do not count towards a group", "Q*U#J\x80" "D", "ABC"},
        {"white space of every kind is skipped", " Q\tU\vJ\fD\r\n", "ABC"},
        {"a pad in the first places stands for zero", "==AA", std::string(3, '\0')},
        {"text of only foreign characters gives nothing", "***", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decode_text(c.text), c.decoded);
    }
    EXPECT_EQ(base64_decode("QQ==", 0, nullptr), nullptr);
}

TEST(Base64Decode, RoundTripsLargeBinaryThroughTheBufferForm) {
    const std::string data = random_bytes(300000, 11);
    base::util::buffer_st encoded;
    encoded.failed = 0;
    base64_encode(&encoded, bytes(data), static_cast<int>(data.size()));
    base::util::buffer_st decoded;
    decoded.failed = 0;
    base64_decode(&decoded, reinterpret_cast<char*>(encoded.data), encoded.count);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(decoded.data), static_cast<size_t>(decoded.count)), data);
    EXPECT_LT(decoded.count, decoded.capacity);
    base::util::buffer_delete(&encoded);
    base::util::buffer_delete(&decoded);
}

TEST(Base64Decode, UnpaddedDecoderStopsAtPadOrForeignCharacter) {
    struct Case {
        const char* name;
        std::string text;
        std::string decoded;
    } cases[] = {
        {"two characters give one byte", "QQ", "A"},
        {"three characters give two bytes", "QUI", "AB"},
        {"a single trailing character gives nothing", "QUJDR", "ABC"},
        {"it stops at a space", "QUJD REVG", "ABC"},
        {"it stops at a pad", "QQ==QUJD", "A"},
        {"empty input", "", ""},
        {"whole groups", "QUJDREVG", "ABCDEF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(base64_decode_nopadding(c.text), c.decoded);
    }
}

TEST(BufferSt, GrowsPast512AndKeepsCountBelowCapacity) {
    base::util::buffer_st buffer;
    buffer.failed = 0;
    base::util::buffer_new(&buffer);
    EXPECT_EQ(buffer.capacity, 512);
    for (int i = 0; i < 2000; ++i) {
        base::util::buffer_add(&buffer, static_cast<unsigned char>(i));
        ASSERT_LT(buffer.count, buffer.capacity);
    }
    EXPECT_EQ(buffer.count, 2000);
    EXPECT_EQ(buffer.data[1999], static_cast<unsigned char>(1999));
    EXPECT_EQ(buffer.ptr, buffer.data + 2000);
    base::util::buffer_delete(&buffer);
}

TEST(Base64Alphabet, IsTheStandardOne) {
    EXPECT_EQ(base::util::base64_chars, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
}

}  // namespace
