#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {
namespace fsevents {

// Item and stream flags carried by every event, with the values the change readers test.
enum EventFlag : std::uint32_t {
    kMustScanSubDirs = 0x00000001,  // changes below the path were lost: rescan it
    kUserDropped = 0x00000002,      // lost on our side (a watch could not be added)
    kKernelDropped = 0x00000004,    // lost by the kernel (its queue overflowed)
    kRootChanged = 0x00000020,      // the watched root itself went away or moved
    kItemCreated = 0x00000100,
    kItemRemoved = 0x00000200,
    kItemInodeMetaMod = 0x00000400,
    kItemRenamed = 0x00000800,
    kItemModified = 0x00001000,
    kItemIsFile = 0x00010000,
    kItemIsDir = 0x00020000,
};

struct Event {
    std::string path;         // absolute
    std::uint32_t flags = 0;  // EventFlag bits
    std::uint64_t id = 0;     // rises with every event of one stream
};

// One delivery: the events gathered during one latency window, in the order they happened;
// the flags of several changes to one path within the window are merged into one event.
using EventCallback = std::function<void(const std::vector<Event>&)>;

// A recursive change stream over one folder tree. Deliveries run on a thread the stream
// owns, one at a time; start and stop may be called from any other thread.
class EventStream {
public:
    virtual ~EventStream() = default;
    // 0 when watching; an errno value when the root cannot be watched; EBUSY when running;
    // EINVAL for an empty root or callback. Only changes after start are reported.
    virtual int start(const std::string& root, double latency_seconds, EventCallback callback) = 0;
    // Stops and joins the delivery thread: no delivery runs after it returns. Must not be
    // called from inside a delivery. Stopping a stream that does not run does nothing.
    virtual void stop() = 0;
    virtual bool is_running() const = 0;
};

using EventStreamFactory = std::function<std::unique_ptr<EventStream>()>;

// The stream of this machine (inotify).
std::unique_ptr<EventStream> make_event_stream();

}  // namespace fsevents
}  // namespace platform
