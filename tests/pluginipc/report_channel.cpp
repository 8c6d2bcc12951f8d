#include "tests/pluginipc/report_channel.h"

#include <cstring>

namespace pluginipc_test {

void ReportWriter::send(ReportKind kind, uint32_t ordinal, const void* body, size_t size) {
    ipc::Bytes payload(8 + size);
    const uint32_t k = static_cast<uint32_t>(kind);
    std::memcpy(payload.data(), &k, 4);
    std::memcpy(payload.data() + 4, &ordinal, 4);
    if (size) std::memcpy(payload.data() + 8, body, size);
    std::lock_guard<std::mutex> lock(_mutex);
    (void)_pipe.write_message(payload.data(), payload.size(), {});
}

bool parse_report(const ipc::Bytes& payload, Report* report) {
    if (payload.size() < 8) return false;
    uint32_t k = 0;
    std::memcpy(&k, payload.data(), 4);
    std::memcpy(&report->ordinal, payload.data() + 4, 4);
    report->kind = static_cast<ReportKind>(k);
    report->body.assign(payload.begin() + 8, payload.end());
    return true;
}

}  // namespace pluginipc_test
