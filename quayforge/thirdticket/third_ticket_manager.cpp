#include "quayforge/thirdticket/third_ticket_manager.h"

#include <boost/bind/bind.hpp>
#include <boost/make_shared.hpp>
#include <boost/property_tree/ptree.hpp>

#include "base/internal_log.h"
#include "base/messageloop/message_loop_manager.h"
#include "quayforge/thirdticket/third_ticket_create_processor.h"
#include "quayforge/user/account_json.h"

base::SafeRefcountObject<thirdticket::ThirdTicketManager> g_object_third_ticket_manager;

namespace thirdticket {

BrowserCode ThirdTicketManager::initialize() { return 0; }

void ThirdTicketManager::uninitialize() { base::ProcessorManager::clear(); }

bool ThirdTicketManager::build_ticket_body(const std::string& text, std::string& body) {
    boost::property_tree::ptree host;
    std::string why;
    if (!user::read_json(text, host, why)) return false;
    for (const auto& child : host) {
        if (child.first.empty()) return false;  // a list, not an object
    }
    boost::property_tree::ptree ticket;
    for (const char* key : {"description", "contact", "category"}) {
        const auto child = host.get_child_optional(key);
        if (child && child->empty() && !child->data().empty()) ticket.put(key, child->data());
    }
    for (const char* key : {"customFields", "attachments"}) {
        if (const auto child = host.get_child_optional(key)) ticket.add_child(key, *child);
    }
    body = user::json_text(ticket);
    return true;
}

BrowserCode ThirdTicketManager::ticket_create(const char* json, std::int64_t* cookie, TicketCallback callback) {
    if (!BASE_CHECK(json != nullptr && cookie != nullptr && callback != nullptr)) return 7;
    std::string body;
    if (!build_ticket_body(json, body)) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "ThirdTicketManager::ticket_create text is not a JSON object");
        return 7;
    }
    internal_log(LOG_DETAIL, BASE_LOG_TAGS, "ThirdTicketManager::ticket_create body[%zu bytes]", body.size());
    const long long id = alloc_cookie();
    using boost::placeholders::_1;
    using boost::placeholders::_2;
    using boost::placeholders::_3;
    auto processor = boost::make_shared<ThirdTicketCreateProcessor>(
        id, boost::bind(&ThirdTicketManager::on_ticket_create_return, shared_from_this(), _1, _2, _3), body);
    if (!BASE_CHECK(processor)) return 6;
    BrowserCode code = processor->initialize();
    if (!BASE_CHECK(code == 0)) return code;
    code = insert_processor(id, processor, reinterpret_cast<void*>(callback));
    if (!BASE_CHECK(code == 0)) return code;
    *cookie = id;
    auto self = shared_from_this();
    base::messageloop::post_network_task([self, id, processor, callback] { self->start_ticket(id, processor, callback); });
    return 0;
}

// A ticket whose start fails, or whose signing keys are missing, reaches the host at once
// with the code and "{}" instead of staying pending unseen.
void ThirdTicketManager::start_ticket(long long cookie, const boost::shared_ptr<base::BaseProcessor>& processor,
                                      TicketCallback callback) {
    void* datum = nullptr;
    if (get_callback(cookie, &datum) != 0) return;  // dropped meanwhile by a stop
    BrowserCode code = 7;
    if (ThirdTicketCreateProcessor::keys_present()) {
        code = processor->start();
    } else {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "ThirdTicketManager ticket %lld not sent: signing keys missing", cookie);
    }
    if (code == 0) return;
    (void)remove_processor(cookie);
    callback(code, cookie, "{}");
}

BrowserCode ThirdTicketManager::on_ticket_create_return(long long cookie, int error,
                                                        const boost::property_tree::ptree& result) {
    void* datum = nullptr;
    if (!BASE_CHECK(get_callback(cookie, &datum) == 0 && datum != nullptr)) {
        (void)remove_processor(cookie);
        return 2;
    }
    const std::string text = user::json_text(result);
    (void)remove_processor(cookie);
    reinterpret_cast<TicketCallback>(datum)(error, cookie, text.c_str());
    return 0;
}

}  // namespace thirdticket
