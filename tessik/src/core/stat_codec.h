#pragma once

#include <string>

namespace tessik {

// The statistics upload's body: gzip (window bits 31), then RC4, wrapped in one
// multipart/form-data part named "userfile" with the file name "file".
extern const char kStatBoundary[];

// Answers 0, or the zlib error; `stage` names the failing step ("deflateinit2", "deflate",
// "deflateEnd").
int gzip_compress(const std::string& in, std::string& out, const char** stage);
// Enciphers (or deciphers) in place; the key's bytes are its characters.
void rc4_apply(const std::string& key, std::string& data);
std::string multipart_body(const std::string& payload);

}  // namespace tessik
