#pragma once

// The bridge build's holder of one process-wide object. Every initialize counts: the first
// creates the object (and runs its initialize), later ones only add one; uninitialize takes
// one away and the step from 1 to 0 drops the object (its uninitialize runs outside the
// lock). Lookups copy the pointer under the lock; empty when nothing is held.

#include <memory>
#include <mutex>

#include "startupservice/base/status_code.h"

namespace base {
inline namespace service_build {  // names of its own: both builds can share a program

template <typename T>
class SafeRefcountObject {
public:
    SafeRefcountObject() = default;
    SafeRefcountObject(const SafeRefcountObject&) = delete;
    SafeRefcountObject& operator=(const SafeRefcountObject&) = delete;

    // 0; 3 when the count is 0 but an object is still held, or creating it failed.
    StatusCode initialize() {
        std::lock_guard<std::recursive_mutex> lock(_mutex);
        if (_count > 0) {
            ++_count;
            return kStatusOk;
        }
        if (_object) return kStatusMissing;
        auto object = std::make_shared<T>();
        if (object->initialize() != kStatusOk) return kStatusMissing;
        _object = std::move(object);
        _count = 1;
        return kStatusOk;
    }

    // A stop on a holder that is not started changes nothing.
    void uninitialize() {
        std::shared_ptr<T> taken;
        {
            std::lock_guard<std::recursive_mutex> lock(_mutex);
            if (_count == 0) return;
            if (--_count == 0) taken.swap(_object);
        }
        if (taken) taken->uninitialize();
    }

    std::shared_ptr<T> get() {
        std::lock_guard<std::recursive_mutex> lock(_mutex);
        return _object;
    }

    int count() {
        std::lock_guard<std::recursive_mutex> lock(_mutex);
        return _count;
    }

private:
    std::recursive_mutex _mutex;
    int _count = 0;
    std::shared_ptr<T> _object;
};

}  // namespace service_build
}  // namespace base
