#pragma once

#include <boost/shared_ptr.hpp>

namespace base {
namespace timer {
class AsyncTimer;
}
}  // namespace base

namespace filetransfer {

// A timer on the worker loop; empty when the loops are not running.
boost::shared_ptr<base::timer::AsyncTimer> make_worker_timer();

// Blocks the calling loop for `ms` on the replaceable clock: a manual clock is moved on
// instead, so paced dispatch runs in tests without waiting.
void block_on_clock(int ms);

}  // namespace filetransfer
