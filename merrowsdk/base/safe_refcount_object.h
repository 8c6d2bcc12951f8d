#pragma once

#include <atomic>
#include <cstdint>

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/recursive_mutex.hpp>

#include "merrowsdk/base/sync_sdk_code.h"

namespace base {
inline namespace engine {

// Process-wide holder of one instance of T: initialize creates it (once; later calls are not
// counted), uninitialize drops it when the count reaches 0 and runs its uninitialize outside
// the lock. Holders of a copy keep the instance alive.
template <typename T>
class SafeRefcountObject {
public:
    SafeRefcountObject() = default;
    SafeRefcountObject(const SafeRefcountObject&) = delete;
    SafeRefcountObject& operator=(const SafeRefcountObject&) = delete;

    int initialize() {
        boost::recursive_mutex::scoped_lock lock(_mutex);
        if (_count.load() != 0) {
            return 0;
        }
        if (!MERROW_CHECK(!_object)) {
            return 5;
        }
        _object = boost::make_shared<T>();
        if (!MERROW_CHECK(_object)) {
            return 5;
        }
        _count.store(1);
        return 0;
    }

    // A clearing call on an empty holder leaves the count at 0, so a later start works.
    void uninitialize() {
        boost::shared_ptr<T> taken;
        {
            boost::recursive_mutex::scoped_lock lock(_mutex);
            if (_count.load() <= 0) {
                return;
            }
            if (_count.fetch_sub(1) == 1) {
                taken.swap(_object);
            }
        }
        if (taken) {
            taken->uninitialize();
        }
    }

    std::int32_t count() const { return _count.load(); }

    boost::shared_ptr<T> get() {
        if (_count.load() == 0) {
            return boost::shared_ptr<T>();
        }
        boost::recursive_mutex::scoped_lock lock(_mutex);
        return _object;
    }

private:
    boost::recursive_mutex _mutex;
    std::atomic<std::int32_t> _count{0};
    boost::shared_ptr<T> _object;
};

}  // namespace engine
}  // namespace base
