#include "tools/emulator/call_log.h"

namespace emulator {

nlohmann::json CallRecord::to_json() const {
    return {{"seq", seq},     {"endpoint", endpoint}, {"method", method}, {"target", target}, {"body", body},
            {"uk", uk},       {"status", status},     {"errno", error},   {"fault", fault},
            {"cookies", cookies}, {"sdata", sdata}};
}

std::uint64_t CallLog::add(CallRecord record) {
    std::lock_guard<std::mutex> lock(_mutex);
    record.seq = _next++;
    if (record.body.size() > 65536) record.body.resize(65536);
    _records.push_back(std::move(record));
    if (_records.size() > 20000) _records.pop_front();
    return _records.back().seq;
}

std::vector<CallRecord> CallLog::since(std::uint64_t seq, const std::string& endpoint) const {
    std::lock_guard<std::mutex> lock(_mutex);
    std::vector<CallRecord> out;
    for (const auto& r : _records) {
        if (r.seq > seq && (endpoint.empty() || r.endpoint == endpoint)) out.push_back(r);
    }
    return out;
}

std::size_t CallLog::count(const std::string& endpoint) const {
    std::lock_guard<std::mutex> lock(_mutex);
    std::size_t n = 0;
    for (const auto& r : _records) n += r.endpoint == endpoint;
    return n;
}

void CallLog::clear() {
    std::lock_guard<std::mutex> lock(_mutex);
    _records.clear();
}

}  // namespace emulator
