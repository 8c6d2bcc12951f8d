#include "base/util/digest.h"

#include <cstdio>
#include <memory>

#include <boost/filesystem.hpp>
#include <openssl/evp.h>

#include "base/internal_log.h"
#include "base/util/openssl_handles.h"
#include "base/util/url_encoding.h"

namespace base {
namespace util {

namespace {

constexpr size_t kFileBlock = 8192;

bool md5_bytes(const void* data, size_t len, unsigned char digest[EVP_MAX_MD_SIZE]) {
    unsigned int size = 0;
    return EVP_Digest(data, len, digest, &size, EVP_md5(), nullptr) == 1 && size == 16;
}

struct FileClose {
    void operator()(FILE* file) const { std::fclose(file); }
};

}  // namespace

std::string md5(const std::string& text) {
    if (text.empty()) {
        return std::string();
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    if (!md5_bytes(text.data(), text.size(), digest)) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "md5 digest failed");
        return std::string();
    }
    return bin_to_str(digest, 16);
}

std::string md5_raw_key(const std::string& text) {
    if (text.empty()) {
        return std::string();
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    if (!md5_bytes(text.data(), text.size(), digest)) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "md5_raw_key digest failed");
        return std::string();
    }
    return std::string(reinterpret_cast<const char*>(digest), 16);
}

std::string get_file_md5(const std::string& path, int64_t& size_limit) {
    if (path.empty()) {
        return std::string();
    }
    try {
        const boost::filesystem::path file(path);
        if (!boost::filesystem::exists(file)) {
            return std::string();
        }
        if (size_limit > 0 && static_cast<int64_t>(boost::filesystem::file_size(file)) > size_limit) {
            return std::string();
        }
    } catch (const std::exception& e) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "get_file_md5 exception: %s", e.what());
        return std::string();
    }
    std::unique_ptr<FILE, FileClose> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "Failed to open the file: %s", path.c_str());
        return std::string();
    }
    EvpMdCtxPtr ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "get_file_md5 exception: %s", "digest set-up failed");
        return std::string();
    }
    unsigned char block[kFileBlock];
    size_t got = 0;
    while ((got = std::fread(block, 1, sizeof block, file.get())) > 0) {
        EVP_DigestUpdate(ctx.get(), block, got);
    }
    if (std::ferror(file.get())) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "get_file_md5 exception: %s", "read failed");
        return std::string();
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(ctx.get(), digest, &size) != 1 || size != 16) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "get_file_md5 exception: %s", "digest failed");
        return std::string();
    }
    return bin_to_str(digest, 16);
}

}  // namespace util
}  // namespace base
