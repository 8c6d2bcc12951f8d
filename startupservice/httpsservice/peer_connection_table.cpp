#include "startupservice/httpsservice/peer_connection_table.h"

namespace service {

void PeerConnectionTable::erase(std::map<std::uint64_t, Entry>::iterator at) {
    auto count = _per_peer.find(at->second.peer);
    if (count != _per_peer.end() && --count->second == 0) _per_peer.erase(count);
    _entries.erase(at);
}

bool PeerConnectionTable::add(std::uint64_t id, const std::string& peer,
                              const std::shared_ptr<HttpsConnection>& connection,
                              std::shared_ptr<HttpsConnection>& evicted) {
    std::lock_guard<std::mutex> lock(_mutex);
    evicted.reset();
    if (_per_peer[peer] >= _per_peer_limit) {
        auto oldest = _entries.begin();
        while (oldest != _entries.end() && !(oldest->second.idle && oldest->second.peer == peer)) ++oldest;
        if (oldest == _entries.end()) return false;
        evicted = oldest->second.connection.lock();
        erase(oldest);
    }
    _entries.emplace(id, Entry{peer, connection, true});
    ++_per_peer[peer];
    return true;
}

void PeerConnectionTable::mark_busy(std::uint64_t id) {
    std::lock_guard<std::mutex> lock(_mutex);
    auto at = _entries.find(id);
    if (at != _entries.end()) at->second.idle = false;
}

void PeerConnectionTable::remove(std::uint64_t id) {
    std::lock_guard<std::mutex> lock(_mutex);
    auto at = _entries.find(id);
    if (at != _entries.end()) erase(at);
}

std::shared_ptr<HttpsConnection> PeerConnectionTable::take_oldest_idle() {
    std::lock_guard<std::mutex> lock(_mutex);
    for (auto at = _entries.begin(); at != _entries.end();) {
        if (!at->second.idle) {
            ++at;
            continue;
        }
        auto connection = at->second.connection.lock();
        auto next = std::next(at);
        erase(at);
        if (connection) return connection;
        at = next;
    }
    return nullptr;
}

std::vector<std::shared_ptr<HttpsConnection>> PeerConnectionTable::take_all() {
    std::lock_guard<std::mutex> lock(_mutex);
    std::vector<std::shared_ptr<HttpsConnection>> all;
    for (auto& entry : _entries)
        if (auto connection = entry.second.connection.lock()) all.push_back(std::move(connection));
    _entries.clear();
    _per_peer.clear();
    return all;
}

std::size_t PeerConnectionTable::size() {
    std::lock_guard<std::mutex> lock(_mutex);
    return _entries.size();
}

}  // namespace service
