#include "base/http/http_memory_block.h"

#include <new>

#include "base/internal_log.h"

namespace base {
namespace http {

HttpMemoryBlock::~HttpMemoryBlock() {
    delete[] _begin;
}

BrowserCode HttpMemoryBlock::get_begin(unsigned char** out) const {
    if (!BASE_CHECK(out != nullptr)) {
        return 7;
    }
    *out = _begin;
    return 0;
}

BrowserCode HttpMemoryBlock::get_first(unsigned char** out) const {
    if (!BASE_CHECK(out != nullptr)) {
        return 7;
    }
    *out = _first;
    return 0;
}

BrowserCode HttpMemoryBlock::get_last(unsigned char** out) const {
    if (!BASE_CHECK(out != nullptr)) {
        return 7;
    }
    *out = _last;
    return 0;
}

BrowserCode HttpMemoryBlock::get_end(unsigned char** out) const {
    if (!BASE_CHECK(out != nullptr)) {
        return 7;
    }
    *out = _end;
    return 0;
}

BrowserCode HttpMemoryBlock::set_first(unsigned char* p) {
    if (!BASE_CHECK(p != nullptr && p >= _begin && p <= _end && p <= _last)) {
        return 7;
    }
    _first = p;
    return 0;
}

BrowserCode HttpMemoryBlock::set_last(unsigned char* p) {
    if (!BASE_CHECK(p != nullptr && p >= _begin && p <= _end && p >= _first)) {
        return 7;
    }
    _last = p;
    return 0;
}

BrowserCode HttpMemoryBlock::get_size(std::uint32_t* out) const {
    if (!BASE_CHECK(out != nullptr && _last >= _first)) {
        return 7;
    }
    *out = static_cast<std::uint32_t>(_last - _first);
    return 0;
}

BrowserCode HttpMemoryBlock::get_capacity(std::uint32_t* out) const {
    if (!BASE_CHECK(out != nullptr)) {
        return 7;
    }
    if (!BASE_CHECK(_end >= _begin)) {
        return 1;
    }
    *out = static_cast<std::uint32_t>(_end - _begin);
    return 0;
}

BrowserCode HttpMemoryBlock::reset() {
    if (!BASE_CHECK(_begin != nullptr)) {
        return 7;
    }
    _first = _begin;
    _last = _begin;
    return 0;
}

BrowserCode HttpMemoryBlock::init_capacity(std::uint32_t n) {
    unsigned char* buffer = new (std::nothrow) unsigned char[n == 0 ? 1 : n];
    if (buffer == nullptr) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "HttpMemoryBlock::init_capacity alloc fail(%s) %u bytes", "bad_alloc", n);
        BASE_CHECK(false);
        return 6;
    }
    delete[] _begin;
    _begin = buffer;
    _first = buffer;
    _last = buffer;
    _end = buffer + n;
    return 0;
}

}  // namespace http
}  // namespace base
