#include "quayforge/filetransfer/taskmanager/worker_timer.h"

#include <memory>

#include "base/messageloop/message_loop_manager.h"
#include "base/platform/file_text_helpers.h"
#include "base/timer/async_timer.h"
#include "base/timer/clock.h"
#include "base/timer/manual_clock.h"

namespace filetransfer {

boost::shared_ptr<base::timer::AsyncTimer> make_worker_timer() {
    auto loops = base::messageloop::message_loop_manager();
    if (!loops) return {};
    auto ios = loops->get_worker_ios();
    if (!ios) return {};
    return boost::shared_ptr<base::timer::AsyncTimer>(new base::timer::AsyncTimer(*ios));
}

void block_on_clock(int ms) {
    if (auto manual = std::dynamic_pointer_cast<base::timer::ManualClock>(base::timer::current_clock())) {
        manual->advance(ms);
        return;
    }
    base::platform::sleep(ms);
}

}  // namespace filetransfer
