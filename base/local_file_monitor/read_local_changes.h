#pragma once

#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "base/local_file_monitor/read_local_changes_base.h"
#include "platform/fsevents/event_stream.h"

namespace base {

class FSStreamService;

// Watches one folder tree through the change stream and turns every delivery into one
// batch of change records for the callback, on the stream's thread. start and stop run on
// the owner's thread; stop is never called from inside the callback. The stream factory is
// the machine's stream unless a test gives another.
class ReadLocalChanges : public ReadLocalChangesBase {
public:
    // Seconds the stream gathers changes before a delivery.
    static const double kLatencySeconds;

    explicit ReadLocalChanges(platform::fsevents::EventStreamFactory factory = nullptr);
    ~ReadLocalChanges() override;

    // 0; 2 while running; 7 for an empty path or callback; 1 when the folder cannot be
    // watched; 6 when the delivery thread cannot be made.
    BrowserCode start(const std::string& folder_path, const LocalChangesCallback& callback) override;
    // 0; stops the stream and joins its thread.
    BrowserCode stop() override;

    // The batch of one delivery (also empty); public so the conversion can be driven alone.
    static boost::shared_ptr<boost::property_tree::ptree> make_batch(
        const std::vector<platform::fsevents::Event>& events);

private:
    void on_read_changes_complete(const std::vector<platform::fsevents::Event>& events);
    void file_changed_cb(const boost::shared_ptr<boost::property_tree::ptree>& batch);

    std::string _folder_path;
    LocalChangesCallback _callback;
    platform::fsevents::EventStreamFactory _factory;
    bool _running = false;
    boost::shared_ptr<FSStreamService> _service;
};

}  // namespace base
