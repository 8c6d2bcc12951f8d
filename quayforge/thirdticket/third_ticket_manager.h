#pragma once

#include <cstdint>
#include <string>

#include <boost/enable_shared_from_this.hpp>
#include <boost/noncopyable.hpp>
#include <boost/property_tree/ptree_fwd.hpp>
#include <boost/shared_ptr.hpp>

#include "base/browser_code.h"
#include "base/processor_manager.h"
#include "base/safe_refcount_object.h"

namespace base {
class BaseProcessor;
}  // namespace base

namespace thirdticket {

// The host's ticket callback: error, cookie, JSON text valid during the call.
using TicketCallback = void (*)(int error, std::int64_t cookie, const char* json);

// Support tickets: the host's text filtered to the ticket system's fields, one signed
// request each. ticket_create runs on the host's thread and posts the start to the network
// loop, where the request, its reply and the host's callback run; exactly one callback per
// ticket that got a cookie.
class ThirdTicketManager : private boost::noncopyable,
                           public boost::enable_shared_from_this<ThirdTicketManager>,
                           public base::ProcessorManager {
public:
    BrowserCode initialize();
    void uninitialize();
    BrowserCode ticket_create(const char* json, std::int64_t* cookie, TicketCallback callback);
    BrowserCode on_ticket_create_return(long long cookie, int error, const boost::property_tree::ptree& result);

    // The ticket body of a host text; false when the text is not a JSON object.
    static bool build_ticket_body(const std::string& text, std::string& body);

private:
    void start_ticket(long long cookie, const boost::shared_ptr<base::BaseProcessor>& processor,
                      TicketCallback callback);
};

}  // namespace thirdticket

extern base::SafeRefcountObject<thirdticket::ThirdTicketManager> g_object_third_ticket_manager;
