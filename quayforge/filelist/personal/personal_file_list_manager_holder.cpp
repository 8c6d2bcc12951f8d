#include "quayforge/filelist/personal/personal_file_list_manager_holder.h"

#include <boost/make_shared.hpp>
#include <boost/thread/recursive_mutex.hpp>

#include "base/internal_log.h"
#include "quayforge/filelist/file_list_manager_registry.h"
#include "quayforge/filelist/personal/personal_file_list_manager.h"

namespace filelist {

namespace {

boost::recursive_mutex& holder_mutex() {
    static boost::recursive_mutex mutex;
    return mutex;
}

struct Holder {
    boost::shared_ptr<PersonalFileListManager> manager;
    int count = 0;
};

// Never destroyed: a host that started the kernel twice and stopped it once still holds the
// manager at exit, when its timers' loops are already gone.
Holder& holder() {
    static Holder* instance = new Holder;
    return *instance;
}

}  // namespace

BrowserCode personal_filelistmanager_initialize() {
    boost::recursive_mutex::scoped_lock lock(holder_mutex());
    Holder& slot = holder();
    if (slot.count > 0) {
        ++slot.count;
        return 0;
    }
    if (!BASE_CHECK(!slot.manager)) return 5;
    auto manager = boost::make_shared<PersonalFileListManager>();
    const BrowserCode code = manager->initialize();
    if (code != 0) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "g_personal_filelistmanager->initialize error=%d", code);
        (void)manager->uninitialize();
        return 5;
    }
    slot.manager = manager;
    slot.count = 1;
    set_personal_filelistmanager(manager);
    return 0;
}

void personal_filelistmanager_uninitialize() {
    boost::shared_ptr<PersonalFileListManager> last;
    {
        boost::recursive_mutex::scoped_lock lock(holder_mutex());
        Holder& slot = holder();
        if (slot.count <= 0) return;
        if (--slot.count > 0) return;
        last.swap(slot.manager);
        set_personal_filelistmanager(nullptr);
    }
    if (last) (void)last->uninitialize();
}

}  // namespace filelist
