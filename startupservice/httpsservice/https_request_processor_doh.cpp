// DNS-over-HTTPS answers of the request processor: RFC 1035 wire format, first question only.
#include <arpa/inet.h>

#include <cstdlib>

#include "startupservice/httpsservice/https_dns_manager.h"
#include "startupservice/httpsservice/https_request_processor.h"

namespace service {

namespace {

// End of the first question's name (index of its zero byte, or the data's end) and
// whether every label fitted.
bool walk_name(const std::vector<std::uint8_t>& data, std::size_t& pos, std::string* domain) {
    pos = 12;
    while (pos < data.size() && data[pos] != 0) {
        std::size_t length = data[pos];
        if (pos + 1 + length > data.size()) return false;
        if (domain) {
            if (!domain->empty()) domain->push_back('.');
            domain->append(reinterpret_cast<const char*>(&data[pos + 1]), length);
        }
        pos += 1 + length;
    }
    return true;
}

bool ipv4_bytes(const std::string& text, std::uint8_t out[4]) {
    int n = 0;
    std::size_t start = 0;
    while (n < 4) {
        auto dot = text.find('.', start);
        std::string part = text.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (part.empty() || part.find_first_not_of("0123456789") != std::string::npos || part.size() > 9) return false;
        out[n++] = static_cast<std::uint8_t>(std::strtoul(part.c_str(), nullptr, 10) & 0xff);
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    return n == 4 && text.find('.', start) == std::string::npos;
}

}  // namespace

bool HttpsRequestProcessor::on_processor_request(const std::map<std::string, std::string>& headers, int& status,
                                                 std::vector<std::uint8_t>& body) {
    auto type = headers.find("content-type");
    if (type == headers.end() || type->second != "application/dns-message") {
        status = 400;
        return true;
    }
    std::string answer;
    if (process_doh_request(status, answer) != 0) return true;
    body.assign(answer.begin(), answer.end());
    return false;
}

int HttpsRequestProcessor::process_doh_request(int& status, std::string& answer) {
    std::string domain;
    int type = 0;
    answer.clear();
    if (!parse_dns_query(_post_bytes, domain, type)) {
        status = 400;
        return 1;
    }
    std::string ip_v4, ip_v6;
    std::vector<std::string> addresses;
    if (HttpsDnsManager::instance().get_ip_by_http_dns(domain, ip_v4, ip_v6) == 0) {
        if (type == 28 && !ip_v6.empty()) addresses.push_back(ip_v6);
        if (type == 1 && !ip_v4.empty()) addresses.push_back(ip_v4);
    }
    std::vector<std::uint8_t> bytes;
    if (!build_dns_response(_post_bytes, addresses, bytes)) {
        status = 500;
        return 1;
    }
    status = 200;
    answer.assign(bytes.begin(), bytes.end());
    return 0;
}

bool HttpsRequestProcessor::parse_dns_query(const std::vector<std::uint8_t>& query, std::string& domain, int& type) {
    if (query.size() < 12) return false;
    if (query[4] == 0 && query[5] == 0) return false;
    std::size_t pos = 0;
    std::string name;
    if (!walk_name(query, pos, &name)) return false;
    // The zero byte ends the name; QTYPE and QCLASS follow it.
    std::size_t after = pos < query.size() ? pos + 1 : pos;
    if (query.size() < after + 4) return false;
    domain = name;
    type = (query[after] << 8) | query[after + 1];
    return true;
}

bool HttpsRequestProcessor::build_dns_response(const std::vector<std::uint8_t>& query,
                                               const std::vector<std::string>& addresses,
                                               std::vector<std::uint8_t>& out) {
    if (query.size() < 12) return false;
    std::size_t pos = 0;
    if (!walk_name(query, pos, nullptr)) return false;
    if (pos >= query.size() || query.size() < pos + 1 + 4) return false;
    std::size_t question_end = pos + 1 + 4;
    int qtype = (query[pos + 1] << 8) | query[pos + 2];
    std::vector<std::uint8_t> records;
    for (const auto& address : addresses) {
        std::uint8_t rdata[16];
        std::size_t rlen = 0;
        if (qtype == 1) {
            if (!ipv4_bytes(address, rdata)) return false;
            rlen = 4;
        } else if (qtype == 28) {
            if (inet_pton(AF_INET6, address.c_str(), rdata) != 1) return false;
            rlen = 16;
        } else {
            return false;
        }
        records.insert(records.end(), {0xC0, 0x0C});
        if (qtype == 1)
            records.insert(records.end(), {0x00, 0x01});
        else
            records.insert(records.end(), {0x00, 0x1C});
        records.insert(records.end(), {query[pos + 3], query[pos + 4]});
        records.insert(records.end(), {0x00, 0x00, 0x01, 0x2C});
        records.push_back(0);
        records.push_back(static_cast<std::uint8_t>(rlen));
        records.insert(records.end(), rdata, rdata + rlen);
    }
    out.clear();
    out.reserve(query.size() + 32 * addresses.size() + 12);
    out.insert(out.end(), {query[0], query[1], 0x81, 0x80, query[4], query[5]});
    out.push_back(static_cast<std::uint8_t>(addresses.size() >> 8));
    out.push_back(static_cast<std::uint8_t>(addresses.size() & 0xff));
    out.insert(out.end(), {0, 0, 0, 0});
    out.insert(out.end(), query.begin() + 12, query.begin() + static_cast<long>(question_end));
    out.insert(out.end(), records.begin(), records.end());
    return true;
}

}  // namespace service
