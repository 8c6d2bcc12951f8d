#include <cstring>

#include "base/http/gzip2at.h"
#include "base/http/http_curl_easy.h"
#include "base/http/http_memory_block.h"
#include "base/internal_log.h"

namespace base {
namespace http {

BrowserCode HttpCurlEasy::trans_gzip_http_memory_block(const boost::shared_ptr<HttpMemoryBlock>& in,
                                                       boost::shared_ptr<HttpMemoryBlock>& out) {
    if (!in) {
        return 7;
    }
    unsigned char* first = nullptr;
    std::uint32_t size = 0;
    BrowserCode code = in->get_first(&first);
    if (code == 0) {
        code = in->get_size(&size);
    }
    if (!BASE_CHECK(code == 0)) {
        return code;
    }
    if (size > 0x7FFFFFFFu) {
        return 1;
    }
    CGZIP2AT<1024> decoder(first, static_cast<std::int32_t>(size));
    decoder.Init();
    if (decoder.failed) {
        return 1;
    }
    if (decoder.Length <= 0) {
        out.reset();  // an empty body, decoded
        return 0;
    }
    boost::shared_ptr<HttpMemoryBlock> block;
    if ( alloc_block(static_cast<std::uint32_t>(decoder.Length), block) != 0 || !block) {
        BASE_CHECK(false);
        return 1;
    }
    unsigned char* begin = nullptr;
    std::uint32_t capacity = 0;
    if (!BASE_CHECK(block->get_begin(&begin) == 0 && begin != nullptr && block->get_capacity(&capacity) == 0 &&
                    capacity >= static_cast<std::uint32_t>(decoder.Length))) {
        return 1;
    }
    std::memcpy(begin, decoder.psz, static_cast<std::size_t>(decoder.Length));
    block->set_last(begin + decoder.Length);
    out = block;
    return 0;
}

}  // namespace http
}  // namespace base
