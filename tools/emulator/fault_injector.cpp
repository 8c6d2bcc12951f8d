#include "tools/emulator/fault_injector.h"

#include <algorithm>

namespace emulator {

FaultRule FaultRule::from_json(const nlohmann::json& j) {
    FaultRule r;
    r.endpoint = j.value("endpoint", std::string("*"));
    r.match = j.value("match", std::string());
    r.status = j.value("status", 0);
    if (j.contains("errno")) r.error = j["errno"].get<int>();
    r.delay_ms = j.value("delay_ms", 0);
    r.action = j.value("action", std::string());
    if (j.contains("body")) r.body = j["body"].get<std::string>();
    r.truncate_at = j.value("truncate_at", static_cast<std::int64_t>(-1));
    r.times = j.value("times", -1);
    r.percent = j.value("percent", 100);
    r.after_handler = j.value("after_handler", false);
    r.seed = j.value("seed", 1u);
    if (!r.action.empty() && r.action != "reset" && r.action != "truncate" && r.action != "malformed") {
        throw std::invalid_argument("unknown fault action " + r.action);
    }
    return r;
}

nlohmann::json FaultRule::to_json() const {
    nlohmann::json j = {{"id", id},       {"endpoint", endpoint},       {"match", match},
                        {"status", status}, {"delay_ms", delay_ms},     {"action", action},
                        {"truncate_at", truncate_at}, {"times", times}, {"percent", percent},
                        {"after_handler", after_handler}, {"seed", seed}, {"hits", hits}};
    if (error) j["errno"] = *error;
    if (body) j["body"] = *body;
    return j;
}

int FaultInjector::add(FaultRule rule) {
    std::lock_guard<std::mutex> lock(_mutex);
    rule.id = _next_id++;
    rule.hits = 0;
    _slots.push_back(Slot{rule, std::mt19937(rule.seed)});
    return rule.id;
}

void FaultInjector::clear() {
    std::lock_guard<std::mutex> lock(_mutex);
    _slots.clear();
}

bool FaultInjector::remove(int id) {
    std::lock_guard<std::mutex> lock(_mutex);
    auto before = _slots.size();
    _slots.erase(std::remove_if(_slots.begin(), _slots.end(), [id](const Slot& s) { return s.rule.id == id; }),
                 _slots.end());
    return _slots.size() != before;
}

bool FaultInjector::any() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return !_slots.empty();
}

std::vector<FaultRule> FaultInjector::rules() const {
    std::lock_guard<std::mutex> lock(_mutex);
    std::vector<FaultRule> out;
    for (const auto& s : _slots) out.push_back(s.rule);
    return out;
}

std::optional<FaultRule> FaultInjector::take(const std::string& endpoint, const std::string& haystack) {
    std::lock_guard<std::mutex> lock(_mutex);
    for (auto& slot : _slots) {
        FaultRule& r = slot.rule;
        if (r.times == 0) continue;
        if (r.endpoint != "*" && r.endpoint != endpoint) continue;
        if (!r.match.empty() && haystack.find(r.match) == std::string::npos) continue;
        if (r.percent < 100) {
            std::uniform_int_distribution<int> draw(0, 99);
            if (draw(slot.rng) >= r.percent) continue;
        }
        if (r.times > 0) --r.times;
        ++r.hits;
        return r;
    }
    return std::nullopt;
}

}  // namespace emulator
