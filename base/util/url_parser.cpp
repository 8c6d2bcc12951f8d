#include "base/util/url_parser.h"

#include <boost/lexical_cast.hpp>

#include "base/internal_log.h"

namespace base {

void UrlParser::parse(const std::string& url) {
    if (url.empty()) {
        return;
    }
    const size_t query_at = url.find('?');
    const size_t split_end = query_at == std::string::npos ? url.size() : query_at;

    size_t authority = 0;
    const size_t colon = url.find(':');
    if (colon != std::string::npos && colon < split_end && url.size() - colon >= 4 &&
        url.compare(colon, 3, "://") == 0) {
        protocol = url.substr(0, colon);
        authority = colon + 3;
    }

    size_t slash = url.find('/', authority);
    if (slash != std::string::npos && slash >= split_end) {
        slash = std::string::npos;
    }
    const size_t authority_end = slash == std::string::npos ? split_end : slash;
    const size_t port_colon = url.find(':', authority);
    const bool has_port = port_colon != std::string::npos && port_colon < authority_end;
    host = url.substr(authority, (has_port ? port_colon : authority_end) - authority);
    if (has_port) {
        try {
            port = boost::lexical_cast<int32_t>(url.substr(port_colon + 1, authority_end - port_colon - 1));
        } catch (const boost::bad_lexical_cast& e) {
            // The message only: the port text may hold a user's password.
            internal_log(LOG_ERROR, BASE_LOG_TAGS, "lexical_cast port error %s", e.what());
        }
    }
    if (slash != std::string::npos) {
        path = url.substr(slash, split_end - slash);
    }
    if (query_at != std::string::npos) {
        query = url.substr(query_at);
    }
}

}  // namespace base
