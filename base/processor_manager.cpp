#include "base/processor_manager.h"

#include "base/base_processor.h"
#include "base/internal_log.h"

namespace base {

long long ProcessorManager::alloc_cookie() {
    boost::recursive_mutex::scoped_lock lock(_cookie_mutex);
    return ++_last_cookie;
}

BrowserCode ProcessorManager::insert_processor(long long cookie, boost::shared_ptr<BaseProcessor> processor,
                                               void* datum) {
    if (!BASE_CHECK(processor)) {
        return 7;
    }
    boost::recursive_mutex::scoped_lock lock(_table_mutex);
    _processors.emplace(cookie, std::make_pair(processor, datum));
    return 0;
}

BrowserCode ProcessorManager::remove_processor(long long cookie) {
    boost::recursive_mutex::scoped_lock lock(_table_mutex);
    auto it = _processors.find(cookie);
    if (!BASE_CHECK(it != _processors.end())) {
        return 7;
    }
    _processors.erase(it);
    return 0;
}

BrowserCode ProcessorManager::get_callback(long long cookie, void** datum) {
    if (!BASE_CHECK(datum != nullptr)) {
        return 7;
    }
    boost::recursive_mutex::scoped_lock lock(_table_mutex);
    auto it = _processors.find(cookie);
    if (!BASE_CHECK(it != _processors.end())) {
        return 7;
    }
    *datum = it->second.second;
    return 0;
}

void ProcessorManager::clear() {
    boost::recursive_mutex::scoped_lock lock(_table_mutex);
    for (auto& entry : _processors) {
        if (entry.second.first) {
            entry.second.first->stop();
        }
    }
    _processors.clear();
}

std::size_t ProcessorManager::size() {
    boost::recursive_mutex::scoped_lock lock(_table_mutex);
    return _processors.size();
}

}  // namespace base
