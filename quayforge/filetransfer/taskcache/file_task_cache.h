#pragma once

#include <string>

#include <boost/enable_shared_from_this.hpp>
#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>

#include "base/browser_code.h"

namespace base {
namespace timer {
class AsyncTimer;
}
}  // namespace base

namespace filetransfer {

// Base of the task caches: the history-trimming timer, armed while a user is signed in.
// The timer fires on the worker loop and posts the trimming to the database loop.
class FileTaskCache : private boost::noncopyable, public boost::enable_shared_from_this<FileTaskCache> {
public:
    virtual ~FileTaskCache();
    virtual BrowserCode check_clear_history_items() = 0;

    BrowserCode initialize();
    BrowserCode init_internal_state(const std::string& path);
    BrowserCode clear_internal_state();
    void uninitialize();
    void on_clear_history_items_timer();

protected:
    FileTaskCache() = default;

    boost::shared_ptr<base::timer::AsyncTimer> _clear_history_timer;
};

}  // namespace filetransfer
