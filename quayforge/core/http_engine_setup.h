#pragma once

#include <string>
#include <vector>

namespace quayforge {

// Host suffixes whose Set-Cookie answers the HTTP engine keeps: the service's two cookie
// domains and the host of every service root of section "url" (which a test points at a
// loopback emulator).
std::vector<std::string> service_cookie_hosts();
// The HTTP-DNS resolver's endpoint, account and answered hosts, from section "application":
// "http_dns_host", "http_dns_account_id", "http_dns_account_secret" and "http_dns_domains"
// (host names separated by ","). The account is the service's to give, so it is
// configuration rather than code.
struct HttpDnsConfig {
    std::string host;
    std::string account_id;
    std::string account_secret;
    std::vector<std::string> domains;
};
HttpDnsConfig http_dns_config();
// Hands both to the running HTTP engine; nothing without one.
void configure_http_engine();

}  // namespace quayforge
