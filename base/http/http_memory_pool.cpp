#include "base/http/http_memory_pool.h"

#include <boost/make_shared.hpp>

#include "base/internal_log.h"
#include "base/platform/platform_time.h"

namespace base {
namespace http {

bool HttpMemoryPool::size_class(std::uint32_t size, std::uint32_t& out) {
    if (size <= kSmallestClass) {
        out = kSmallestClass;
        return true;
    }
    const std::uint32_t rounded = (size + (kClassStep - 1)) / kClassStep * kClassStep;
    if (rounded < size) {
        return false;
    }
    out = rounded;
    return true;
}

BrowserCode HttpMemoryPool::alloc(std::uint32_t size, boost::shared_ptr<HttpMemoryBlock>& out) {
    if (!BASE_CHECK(size != 0)) {
        return 7;
    }
    std::uint32_t klass = 0;
    if (!BASE_CHECK(size_class(size, klass))) {
        return 1;
    }
    boost::shared_ptr<HttpMemoryBlock> block;
    if (fetch_from_cache(klass, block) != 0) {
        {
            boost::recursive_mutex::scoped_lock lock(_in_use_lock);
            if (_in_use.count(klass) >= kMaxInUsePerClass) {
                return 1;
            }
        }
        block = boost::make_shared<HttpMemoryBlock>();
        if (!BASE_CHECK(block)) {
            return 6;
        }
        if (block->init_capacity(klass) != 0) {
            return 6;
        }
    }
    std::uint32_t capacity = 0;
    if (!BASE_CHECK(block->get_capacity(&capacity) == 0 && capacity >= size)) {
        return 6;
    }
    {
        boost::recursive_mutex::scoped_lock lock(_in_use_lock);
        _in_use.emplace(capacity, block);
    }
    out = block;
    return 0;
}

BrowserCode HttpMemoryPool::fetch_from_cache(std::uint32_t size_class, boost::shared_ptr<HttpMemoryBlock>& out) {
    boost::recursive_mutex::scoped_lock lock(_cache_lock);
    auto it = _cache.lower_bound(size_class);
    if (it == _cache.end() || !it->second.block) {
        return 1;
    }
    std::uint32_t capacity = 0;
    if (!BASE_CHECK(it->second.block->get_capacity(&capacity) == 0 && capacity == it->first)) {
        return 1;
    }
    if (static_cast<std::uint64_t>(capacity) > static_cast<std::uint64_t>(kReuseFactor) * size_class) {
        return 1;
    }
    out = it->second.block;
    _cache.erase(it);
    return 0;
}

BrowserCode HttpMemoryPool::unalloc(std::uint32_t capacity) {
    boost::recursive_mutex::scoped_lock lock(_in_use_lock);
    auto range = _in_use.equal_range(capacity);
    for (auto it = range.first; it != range.second;) {
        if (it->second && it->second.use_count() == 1) {
            boost::recursive_mutex::scoped_lock cache_lock(_cache_lock);
            it->second->reset();
            if (capacity <= kLargestCached) {
                _cache.emplace(capacity, CacheEntry{platform::get_tick_count(), it->second});
            }
            it = _in_use.erase(it);
        } else {
            ++it;
        }
    }
    return 0;
}

BrowserCode HttpMemoryPool::free_unused(std::int32_t age_ms, std::uint32_t* freed, std::uint32_t* kept) {
    if (!BASE_CHECK(age_ms >= 1 && freed != nullptr && kept != nullptr)) {
        return 7;
    }
    {
        boost::recursive_mutex::scoped_lock lock(_in_use_lock);
        for (auto it = _in_use.begin(); it != _in_use.end();) {
            if (it->second && it->second.use_count() == 1) {
                boost::recursive_mutex::scoped_lock cache_lock(_cache_lock);
                it->second->reset();
                _cache.emplace(it->first, CacheEntry{platform::get_tick_count(), it->second});
                it = _in_use.erase(it);
            } else {
                ++it;
            }
        }
    }
    std::uint32_t freed_total = 0;
    std::uint32_t kept_total = 0;
    const std::int64_t now = platform::get_tick_count();
    boost::recursive_mutex::scoped_lock cache_lock(_cache_lock);
    for (auto it = _cache.begin(); it != _cache.end();) {
        if (it->second.release_tick + age_ms <= now) {
            freed_total += it->first;
            it = _cache.erase(it);
        } else {
            kept_total += it->first;
            ++it;
        }
    }
    *freed = freed_total;
    *kept = kept_total;
    return 0;
}

}  // namespace http
}  // namespace base
