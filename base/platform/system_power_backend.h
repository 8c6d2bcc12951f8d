#pragma once

#include <cstdint>
#include <string>

#include <boost/shared_ptr.hpp>

namespace base {
namespace platform {

// What the system does for the sleep and shutdown requests. The default one asks the
// system; tests put a recorder in its place so that nothing is carried out.
class SystemPowerBackend {
public:
    virtual ~SystemPowerBackend() = default;
    // 0 with a non-zero id for the held assertion, else the failure status.
    virtual int create_no_idle_sleep_assertion(const std::string& name, std::uint32_t& id) = 0;
    virtual int release_assertion(std::uint32_t id) = 0;
    // 0 when the shutdown request was handed to the system.
    virtual int request_shutdown() = 0;
};

// The backend in use; a null argument puts the system's own back.
void set_system_power_backend(boost::shared_ptr<SystemPowerBackend> backend);
boost::shared_ptr<SystemPowerBackend> get_system_power_backend();

}  // namespace platform
}  // namespace base
