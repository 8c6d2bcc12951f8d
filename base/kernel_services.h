#pragma once

// What the base helpers need of kernel managers that live above the base library. Each
// manager registers itself here while it runs and clears its slot when it stops; a slot that
// is empty means the manager is not running, and every helper answers for that case.
#include <cstdint>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "base/browser_code.h"

namespace base {
namespace kernel {

// The service URL table: per-user cache folder, user identity and login fields.
class UrlTableService {
public:
    virtual ~UrlTableService() = default;
    virtual BrowserCode get_personal_cache_dir(std::string& out) = 0;
    virtual uint64_t get_uid() = 0;
    virtual int32_t get_vip_flag() = 0;
    virtual int32_t get_vip_level() = 0;
    virtual std::string get_uk() = 0;
    virtual std::string get_tmuss() = 0;
    virtual std::string get_stoken() = 0;
    virtual std::string get_sign_key() = 0;
    // The host's user agent text and the signed-in user's cookie lines ("name=value" each).
    virtual std::string get_user_agent() { return std::string(); }
    virtual std::vector<std::string> get_login_cookies() { return std::vector<std::string>(); }
    // The configuration refresh URL (service root, "api/cfginvoke?" and the common query).
    virtual BrowserCode get_app_cfg_url(std::string& out) {
        out.clear();
        return 5;
    }
};

// The device registry.
class DeviceService {
public:
    virtual ~DeviceService() = default;
    virtual BrowserCode generate_device_id(std::string& out) = 0;
    virtual BrowserCode get_device_id(std::string& out) = 0;
};

class DeviceInfoService {
public:
    virtual ~DeviceInfoService() = default;
    virtual std::string get_device_name() = 0;
};

class ClipboardService {
public:
    virtual ~ClipboardService() = default;
    virtual void process_clipboard() = 0;
};

// The request-security library adapter.
class RequestSecurityService {
public:
    virtual ~RequestSecurityService() = default;
    virtual std::string encrypt_uri(const std::string& uri, const std::string& cookie) = 0;
    virtual bool enable_remove_plain_cookie_data() = 0;
};

class SafeBoxService {
public:
    virtual ~SafeBoxService() = default;
    virtual std::string get_safebox_root() = 0;
};

// The enterprise sync engine adapter.
class EntSyncAdapterService {
public:
    virtual ~EntSyncAdapterService() = default;
    virtual BrowserCode set_prestart_param(bool flag) = 0;
};

// Registration (an empty pointer clears the slot) and lookup; safe on any thread.
void set_url_table(boost::shared_ptr<UrlTableService> service);
boost::shared_ptr<UrlTableService> get_url_table();
void set_device_manager(boost::shared_ptr<DeviceService> service);
boost::shared_ptr<DeviceService> get_device_manager();
void set_device_info_manager(boost::shared_ptr<DeviceInfoService> service);
boost::shared_ptr<DeviceInfoService> get_device_info_manager();
void set_clipboard_manager(boost::shared_ptr<ClipboardService> service);
boost::shared_ptr<ClipboardService> get_clipboard_manager();
void set_request_security_manager(boost::shared_ptr<RequestSecurityService> service);
boost::shared_ptr<RequestSecurityService> get_request_security_manager();
void set_safebox_manager(boost::shared_ptr<SafeBoxService> service);
boost::shared_ptr<SafeBoxService> get_safebox_manager();
void set_ent_sync_adapter(boost::shared_ptr<EntSyncAdapterService> service);
boost::shared_ptr<EntSyncAdapterService> get_ent_sync_adapter();

}  // namespace kernel
}  // namespace base
