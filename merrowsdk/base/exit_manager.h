#pragma once

#include <atomic>

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>

namespace base {
inline namespace engine {

// The engine's exit flag; exit runs the engine's teardown on the calling thread.
class ExitManager : public boost::enable_shared_from_this<ExitManager> {
public:
    virtual ~ExitManager() = default;

    static boost::shared_ptr<ExitManager> get_instance();
    void exit();
    void clear();
    bool is_exit() const { return _is_exit.load(std::memory_order_acquire); }

private:
    std::atomic<bool> _is_exit{false};
};

}  // namespace engine
}  // namespace base
