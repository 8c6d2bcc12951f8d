#include "tessik/src/core/stat_codec.h"

#include <zlib.h>

#include <cstdint>
#include <utility>

namespace tessik {

const char kStatBoundary[] = "--MULTI-PARTS-FORM-DATA-BOUNDARY";

int gzip_compress(const std::string& in, std::string& out, const char** stage) {
    constexpr size_t kChunk = 1048576;
    z_stream zs {};
    int rc = deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY);
    if (rc != Z_OK) {
        *stage = "deflateinit2";
        return rc;
    }
    out.clear();
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    zs.avail_in = static_cast<uInt>(in.size());
    int flush = Z_NO_FLUSH;
    for (;;) {
        const size_t used = out.size();
        out.resize(used + kChunk);
        zs.next_out = reinterpret_cast<Bytef*>(&out[used]);
        zs.avail_out = static_cast<uInt>(kChunk);
        rc = deflate(&zs, flush);
        out.resize(used + (kChunk - zs.avail_out));
        if (rc == Z_STREAM_END) break;
        if (rc != Z_OK && rc != Z_BUF_ERROR) {
            *stage = "deflate";
            deflateEnd(&zs);
            return rc;
        }
        if (zs.avail_out != 0) flush = Z_FINISH;  // chunk left unfilled: all input taken
    }
    rc = deflateEnd(&zs);
    if (rc != Z_OK) {
        *stage = "deflateEnd";
        return rc;
    }
    return 0;
}

void rc4_apply(const std::string& key, std::string& data) {
    if (key.empty()) return;
    uint8_t s[256];
    for (int i = 0; i < 256; ++i) s[i] = static_cast<uint8_t>(i);
    for (int i = 0, j = 0; i < 256; ++i) {
        j = (j + s[i] + static_cast<uint8_t>(key[static_cast<size_t>(i) % key.size()])) & 0xff;
        std::swap(s[i], s[j]);
    }
    int i = 0, j = 0;
    for (char& c : data) {
        i = (i + 1) & 0xff;
        j = (j + s[i]) & 0xff;
        std::swap(s[i], s[j]);
        c = static_cast<char>(static_cast<uint8_t>(c) ^ s[(s[i] + s[j]) & 0xff]);
    }
}

std::string multipart_body(const std::string& payload) {
    std::string body = "--";
    body += kStatBoundary;
    body += "\r\nContent-Disposition: form-data; name=\"userfile\"; filename=\"file\"\r\n";
    body += "Content-Type: application/octet-stream\r\n\r\n";
    body += payload;
    body += "\r\n--";
    body += kStatBoundary;
    body += "--\r\n";
    return body;
}

}  // namespace tessik
