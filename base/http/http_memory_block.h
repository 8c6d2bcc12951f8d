#pragma once

#include <cstdint>

#include <boost/enable_shared_from_this.hpp>
#include <boost/noncopyable.hpp>

#include "base/browser_code.h"

namespace base {
namespace http {

// A byte buffer with a read position (first) and a write position (last):
// begin <= first <= last <= end. One owner at a time reads or writes it; no lock.
class HttpMemoryBlock : private boost::noncopyable, public boost::enable_shared_from_this<HttpMemoryBlock> {
public:
    HttpMemoryBlock() = default;
    virtual ~HttpMemoryBlock();

    BrowserCode get_begin(unsigned char** out) const;
    BrowserCode get_first(unsigned char** out) const;
    BrowserCode get_last(unsigned char** out) const;
    BrowserCode get_end(unsigned char** out) const;
    BrowserCode set_first(unsigned char* p);
    BrowserCode set_last(unsigned char* p);
    BrowserCode get_size(std::uint32_t* out) const;
    BrowserCode get_capacity(std::uint32_t* out) const;
    BrowserCode reset();
    // Allocates the buffer once; 6 when it cannot be had (the block stays empty).
    BrowserCode init_capacity(std::uint32_t n);

private:
    unsigned char* _begin = nullptr;
    unsigned char* _first = nullptr;
    unsigned char* _last = nullptr;
    unsigned char* _end = nullptr;
};

}  // namespace http
}  // namespace base
