#pragma once

#include <cstdint>
#include <map>
#include <utility>

#include <boost/shared_ptr.hpp>
#include <boost/thread/recursive_mutex.hpp>

#include "base/browser_code.h"

namespace base {

class BaseProcessor;

// The running processors of one manager, by cookie, with one opaque datum each. Any thread;
// the table and the cookie counter have separate locks, never held together.
class ProcessorManager {
public:
    ProcessorManager() = default;
    virtual ~ProcessorManager() = default;
    ProcessorManager(const ProcessorManager&) = delete;
    ProcessorManager& operator=(const ProcessorManager&) = delete;

    long long alloc_cookie();
    BrowserCode insert_processor(long long cookie, boost::shared_ptr<BaseProcessor> processor, void* datum);
    BrowserCode remove_processor(long long cookie);
    BrowserCode get_callback(long long cookie, void** datum);
    // Stops and drops every processor. Cookies keep counting up, so a late reply of a
    // stopped request can never be taken for a request made afterwards.
    void clear();
    std::size_t size();

private:
    boost::recursive_mutex _table_mutex;
    std::map<long long, std::pair<boost::shared_ptr<BaseProcessor>, void*>> _processors;
    boost::recursive_mutex _cookie_mutex;
    long long _last_cookie = 0;
};

}  // namespace base
