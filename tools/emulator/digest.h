#pragma once

#include <cstdint>
#include <string>

namespace emulator {

// Lower-case hex digests and small codecs the service's formats need.
std::string md5_hex(const std::string& data);
std::string sha1_hex(const std::string& data);
std::string crc32_hex(const std::string& data);
std::string hmac_sha1_hex(const std::string& key, const std::string& data);
std::string base64_encode(const std::string& data);
// Skips characters outside the alphabet; answers false when the text holds none.
bool base64_decode(const std::string& text, std::string& out);
// RC4 is its own inverse: the same call enciphers and deciphers.
std::string rc4(const std::string& key, const std::string& data);

// Incremental MD5 over a stream of chunks.
class Md5Stream {
public:
    Md5Stream();
    ~Md5Stream();
    Md5Stream(const Md5Stream&) = delete;
    Md5Stream& operator=(const Md5Stream&) = delete;
    void update(const void* data, std::size_t size);
    // Takes over another digest's state, so both go on from the same bytes.
    void copy_from(const Md5Stream& other);
    std::string finish();

private:
    void* _ctx;
};

}  // namespace emulator
