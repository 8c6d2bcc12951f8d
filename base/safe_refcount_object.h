#pragma once

#include <atomic>
#include <utility>

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/recursive_mutex.hpp>

#include "base/browser_code.h"
#include "base/internal_log.h"

namespace base {

// Holds the one instance of a manager per process. initialize creates it and runs its
// initialize under the holder's lock; uninitialize takes it out and runs its uninitialize
// outside the lock. get hands out shared references, which keep the instance alive.
template <typename T>
class SafeRefcountObject {
public:
    SafeRefcountObject() = default;
    SafeRefcountObject(const SafeRefcountObject&) = delete;
    SafeRefcountObject& operator=(const SafeRefcountObject&) = delete;

    virtual ~SafeRefcountObject() {
        boost::recursive_mutex::scoped_lock lock(_mutex);
        _object.reset();
    }

    // The arguments go to T::initialize (a sync engine's logic centre takes its start text).
    template <typename... Args>
    [[nodiscard]] BrowserCode initialize(Args&&... args) {
        boost::recursive_mutex::scoped_lock lock(_mutex);
        if (_count.load() != 0) {
            return 0;
        }
        if (!BASE_CHECK(!_object)) {
            return 5;
        }
        _object = boost::make_shared<T>();
        if (!BASE_CHECK(_object)) {
            return 5;
        }
        // Counted before T::initialize so that get() from inside it sees the new instance.
        _count.fetch_add(1);
        const BrowserCode code = _object->initialize(std::forward<Args>(args)...);
        if (code != 0) {
            internal_log(LOG_ERROR, BASE_LOG_TAGS, "initialize error=%d", code);
            _object.reset();
            _count.fetch_sub(1);
            return 5;
        }
        return 0;
    }

    // A stop on a holder that is not started changes nothing, so it can start again later.
    void uninitialize() {
        boost::shared_ptr<T> taken;
        {
            boost::recursive_mutex::scoped_lock lock(_mutex);
            if (_count.load() <= 0) {
                return;
            }
            _count.fetch_sub(1);
            if (_count.load() == 0) {
                taken.swap(_object);
            }
        }
        if (taken) {
            taken->uninitialize();
        }
    }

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

}  // namespace base
