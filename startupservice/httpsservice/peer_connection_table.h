#pragma once

// The bridge's open connections in arrival order, counted per peer address. A peer at its
// cap makes room by losing its oldest connection that has not sent a whole request head,
// and a full descriptor table makes room the same way across all peers: whoever holds
// connections open without using them loses them first, and a page's new request gets in.
// Locks its own table; the I/O threads call it.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace service {

class HttpsConnection;

class PeerConnectionTable {
public:
    explicit PeerConnectionTable(std::size_t per_peer_limit) : _per_peer_limit(per_peer_limit) {}

    // Records the connection. When its peer is over the cap, evicted is the peer's oldest
    // idle connection (to be aborted); answers false when none of the peer's connections
    // is idle, and the new one must be refused.
    bool add(std::uint64_t id, const std::string& peer, const std::shared_ptr<HttpsConnection>& connection,
             std::shared_ptr<HttpsConnection>& evicted);
    // The connection has sent its request head: it is no longer evicted for others.
    void mark_busy(std::uint64_t id);
    void remove(std::uint64_t id);
    // Oldest idle connection of any peer, taken out of the table; empty when there is none.
    std::shared_ptr<HttpsConnection> take_oldest_idle();
    // Every connection, and the table emptied (the service is stopping).
    std::vector<std::shared_ptr<HttpsConnection>> take_all();
    std::size_t size();

private:
    struct Entry {
        std::string peer;
        std::weak_ptr<HttpsConnection> connection;
        bool idle = true;
    };
    void erase(std::map<std::uint64_t, Entry>::iterator at);

    const std::size_t _per_peer_limit;
    std::mutex _mutex;
    std::map<std::uint64_t, Entry> _entries;  // ids rise with arrival
    std::unordered_map<std::string, std::size_t> _per_peer;
};

}  // namespace service
