#include "base/kernel_services.h"

#include <boost/thread/mutex.hpp>

namespace base {
namespace kernel {

namespace {

template <typename T>
class Slot {
public:
    void set(boost::shared_ptr<T> service) {
        boost::mutex::scoped_lock lock(_mutex);
        _service.swap(service);
    }
    boost::shared_ptr<T> get() {
        boost::mutex::scoped_lock lock(_mutex);
        return _service;
    }

private:
    boost::mutex _mutex;
    boost::shared_ptr<T> _service;
};

template <typename T>
Slot<T>& slot() {
    static Slot<T> instance;
    return instance;
}

}  // namespace

void set_url_table(boost::shared_ptr<UrlTableService> service) { slot<UrlTableService>().set(std::move(service)); }
boost::shared_ptr<UrlTableService> get_url_table() { return slot<UrlTableService>().get(); }
void set_device_manager(boost::shared_ptr<DeviceService> service) { slot<DeviceService>().set(std::move(service)); }
boost::shared_ptr<DeviceService> get_device_manager() { return slot<DeviceService>().get(); }
void set_device_info_manager(boost::shared_ptr<DeviceInfoService> service) {
    slot<DeviceInfoService>().set(std::move(service));
}
boost::shared_ptr<DeviceInfoService> get_device_info_manager() { return slot<DeviceInfoService>().get(); }
void set_clipboard_manager(boost::shared_ptr<ClipboardService> service) {
    slot<ClipboardService>().set(std::move(service));
}
boost::shared_ptr<ClipboardService> get_clipboard_manager() { return slot<ClipboardService>().get(); }
void set_request_security_manager(boost::shared_ptr<RequestSecurityService> service) {
    slot<RequestSecurityService>().set(std::move(service));
}
boost::shared_ptr<RequestSecurityService> get_request_security_manager() {
    return slot<RequestSecurityService>().get();
}
void set_safebox_manager(boost::shared_ptr<SafeBoxService> service) { slot<SafeBoxService>().set(std::move(service)); }
boost::shared_ptr<SafeBoxService> get_safebox_manager() { return slot<SafeBoxService>().get(); }
void set_ent_sync_adapter(boost::shared_ptr<EntSyncAdapterService> service) {
    slot<EntSyncAdapterService>().set(std::move(service));
}
boost::shared_ptr<EntSyncAdapterService> get_ent_sync_adapter() { return slot<EntSyncAdapterService>().get(); }

}  // namespace kernel
}  // namespace base
