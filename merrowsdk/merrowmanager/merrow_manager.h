#pragma once

#include <atomic>
#include <set>
#include <string>

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/recursive_mutex.hpp>

#include "merrowsdk/base/ipc_overlay_icon.h"
#include "merrowsdk/base/notify_center.h"

namespace merrow {

// The per-user engine manager: what the service layer needs of it, the Finder-link object
// and the sync space's in-use state. The sync passes build on this class.
class MerrowManager : public base::NotifyCenter, public boost::enable_shared_from_this<MerrowManager> {
public:
    int initialize();
    void uninitialize();

    boost::shared_ptr<IPCOverlayIcon> get_ipc_overlay_icon();
    int set_local_menu_ipc_callback(IpcPostEventFunction post_event, IpcReadValueFunction read_value,
                                    IpcWriteValueFunction write_value);
    int get_use_status(bool& in_use);
    void set_use_status(bool in_use) { _in_use.store(in_use); }
    // Paths whose next local change is the engine's own, not the user's.
    int add_ignore_merge_file(const std::string& path);
    int remove_ignore_merge_file(const std::string& path);
    bool is_ignore_merge_file(const std::string& path);

private:
    // Creates and initialises the Finder-link object when there is none; the mutex is held.
    void make_overlay_icon();

    boost::recursive_mutex _mutex;
    boost::shared_ptr<IPCOverlayIcon> _overlay_icon;
    std::atomic<bool> _in_use{false};
    std::set<std::string> _ignore_merge;  // under _mutex
};

}  // namespace merrow
