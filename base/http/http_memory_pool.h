#pragma once

#include <cstdint>
#include <map>

#include <boost/enable_shared_from_this.hpp>
#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/recursive_mutex.hpp>

#include "base/browser_code.h"
#include "base/http/http_memory_block.h"

namespace base {
namespace http {

// Hands out body blocks by size class and keeps blocks nobody else holds for reuse.
// Any thread; in_use_lock is taken before cache_lock, never the other way round.
class HttpMemoryPool : private boost::noncopyable, public boost::enable_shared_from_this<HttpMemoryPool> {
public:
    static constexpr std::uint32_t kSmallestClass = 16384;
    static constexpr std::uint32_t kClassStep = 1024;
    static constexpr std::size_t kMaxInUsePerClass = 2048;
    static constexpr std::uint32_t kReuseFactor = 3;
    static constexpr std::uint32_t kLargestCached = 5242880;

    HttpMemoryPool() = default;
    virtual ~HttpMemoryPool() = default;

    BrowserCode alloc(std::uint32_t size, boost::shared_ptr<HttpMemoryBlock>& out);
    BrowserCode fetch_from_cache(std::uint32_t size_class, boost::shared_ptr<HttpMemoryBlock>& out);
    BrowserCode unalloc(std::uint32_t capacity);
    BrowserCode free_unused(std::int32_t age_ms, std::uint32_t* freed, std::uint32_t* kept);

    // The size class of a request; false when the rounding wraps.
    static bool size_class(std::uint32_t size, std::uint32_t& out);

private:
    struct CacheEntry {
        std::int64_t release_tick = 0;
        boost::shared_ptr<HttpMemoryBlock> block;
    };

    std::multimap<std::uint32_t, boost::shared_ptr<HttpMemoryBlock>> _in_use;
    boost::recursive_mutex _in_use_lock;
    std::multimap<std::uint32_t, CacheEntry> _cache;
    boost::recursive_mutex _cache_lock;
};

}  // namespace http
}  // namespace base
