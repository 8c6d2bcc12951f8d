// Digest and base64 throughput against OpenSSL on the same buffers, rounds alternated.
#define OPENSSL_SUPPRESS_DEPRECATED

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <openssl/evp.h>
#include <openssl/md5.h>

#include "base/util/base64.h"
#include "base/util/digest.h"
#include "bench/bench_pair.h"

namespace {

constexpr size_t kMd5Bytes = 64u << 20;
constexpr size_t kBase64Bytes = 16u << 20;

const std::string& random_buffer(size_t size) {
    static std::map<size_t, std::string> buffers;
    auto& buffer = buffers[size];
    if (buffer.empty()) {
        std::mt19937_64 gen(42);
        buffer.resize(size);
        for (size_t i = 0; i + 8 <= size; i += 8) {
            const uint64_t v = gen();
            std::memcpy(&buffer[i], &v, 8);
        }
    }
    return buffer;
}

const unsigned char* bytes(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

template <typename T>
void keep(T* p) {
    asm volatile("" : : "g"(p) : "memory");
}

void md5_ours(const std::string& data) {
    const std::string digest = base::util::md5(data);
    keep(&digest);
}

void md5_openssl(const std::string& data) {
    unsigned char digest[MD5_DIGEST_LENGTH];
    MD5(bytes(data), data.size(), digest);
    keep(digest);
}

void encode_ours(const std::string& data) {
    std::unique_ptr<char[]> text(base::util::base64_encode_no_cr(bytes(data), static_cast<int>(data.size())));
    keep(text.get());
}

void encode_openssl(const std::string& data) {
    std::unique_ptr<unsigned char[]> text(new unsigned char[(data.size() + 2) / 3 * 4 + 1]);
    EVP_EncodeBlock(text.get(), bytes(data), static_cast<int>(data.size()));
    keep(text.get());
}

void encode_wrapped_ours(const std::string& data) {
    std::unique_ptr<char[]> text(base::util::base64_encode(bytes(data), static_cast<int>(data.size())));
    keep(text.get());
}

// OpenSSL's own encoder with line breaks (64 characters and a newline a line).
void encode_wrapped_openssl(const std::string& data) {
    const size_t size = (data.size() + 2) / 3 * 4;
    std::unique_ptr<unsigned char[]> text(new unsigned char[size + size / 64 + 80]);
    EVP_ENCODE_CTX* ctx = EVP_ENCODE_CTX_new();
    EVP_EncodeInit(ctx);
    int written = 0;
    int total = 0;
    EVP_EncodeUpdate(ctx, text.get(), &written, bytes(data), static_cast<int>(data.size()));
    total += written;
    EVP_EncodeFinal(ctx, text.get() + total, &written);
    EVP_ENCODE_CTX_free(ctx);
    keep(text.get());
}

const std::string& encoded_buffer() {
    static const std::string text = [] {
        const std::string& data = random_buffer(kBase64Bytes);
        std::unique_ptr<char[]> t(base::util::base64_encode_no_cr(bytes(data), static_cast<int>(data.size())));
        return std::string(t.get());
    }();
    return text;
}

void decode_ours(const std::string& text) {
    int len = 0;
    std::unique_ptr<unsigned char[]> out(base::util::base64_decode(text.data(), static_cast<int>(text.size()), &len));
    keep(out.get());
}

void decode_openssl(const std::string& text) {
    std::unique_ptr<unsigned char[]> out(new unsigned char[text.size() / 4 * 3 + 1]);
    EVP_DecodeBlock(out.get(), bytes(text), static_cast<int>(text.size()));
    keep(out.get());
}

}  // namespace

int main() {
    const std::string& md5_data = random_buffer(kMd5Bytes);
    const std::string& data = random_buffer(kBase64Bytes);
    const std::string& text = encoded_buffer();
    const double md5_mib = static_cast<double>(kMd5Bytes >> 20);
    const double mib = static_cast<double>(kBase64Bytes >> 20);
    bench::Pair("MD5 of 64 MiB", "ours", "OpenSSL")
        .work(md5_mib, "MiB")
        .run([&] { md5_ours(md5_data); }, [&] { md5_openssl(md5_data); });
    bench::Pair("base64 encode of 16 MiB, one line", "ours", "OpenSSL")
        .work(mib, "MiB")
        .run([&] { encode_ours(data); }, [&] { encode_openssl(data); });
    bench::Pair("base64 encode of 16 MiB with line breaks (EVP_EncodeUpdate)", "ours", "OpenSSL")
        .work(mib, "MiB")
        .run([&] { encode_wrapped_ours(data); }, [&] { encode_wrapped_openssl(data); });
    bench::Pair("base64 decode of 16 MiB", "ours", "OpenSSL")
        .work(mib, "MiB")
        .run([&] { decode_ours(text); }, [&] { decode_openssl(text); });
    return 0;
}
