#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "tools/emulator/digest.h"
#include "tools/testkit/https_server.h"

namespace emulator {

// Hashes a block upload's bytes while the body still arrives: the block's own MD5 and, when
// given, the whole file's running digest, each on a thread of its own. The block is the body
// itself or the one part of a multipart form.
class BlockHasher : public testkit::BodyObserver {
public:
    // Takes a block's bytes as they arrive, at most `cap` of them (its length): `store` keeps them.
    using Sink = std::function<bool(std::size_t offset, const char* data, std::size_t size)>;

    // `abandoned` runs when the request ends without finish(): the sink may have overwritten
    // bytes that nothing checked.
    BlockHasher(const std::string& content_type, std::shared_ptr<Md5Stream> running, Sink store = nullptr,
                std::size_t cap = 0, std::function<void()> abandoned = nullptr);
    ~BlockHasher() override;
    BlockHasher(const BlockHasher&) = delete;
    BlockHasher& operator=(const BlockHasher&) = delete;

    void received(const char* body, std::size_t have, std::size_t total) override;

    // Waits for the hashing and finishes it over exactly body[start, end); false when that is
    // not the stretch that was hashed (the caller then hashes the block itself).
    bool finish(std::size_t start, std::size_t end, std::string& block_md5);
    // The running digest continued by this block (after a true finish), else null.
    const std::shared_ptr<Md5Stream>& running() const { return _running; }
    // True when the sink took every byte of the block (after a true finish).
    bool stored() const { return _stored; }

private:
    struct Lane {
        std::function<bool(const char*, std::size_t)> take;
        std::size_t cap = std::string::npos;  // bytes of the block this lane takes at most
        std::size_t hashed = 0;               // body offset taken up to
        bool ok = true;
        std::thread thread;
    };
    std::size_t lane_limit_locked(const Lane& lane) const;
    void work(Lane& lane);
    std::size_t limit_locked() const;
    void stop();

    std::string _boundary;  // empty for a raw body
    std::shared_ptr<Md5Stream> _running;
    Md5Stream _block;
    std::mutex _mutex;
    std::condition_variable _changed;
    const char* _base = nullptr;
    std::size_t _have = 0;
    std::size_t _total = 0;
    std::size_t _start = std::string::npos;  // first byte of the block, once known
    bool _failed = false;
    bool _stopping = false;
    bool _finishing = false;
    bool _stored = false;
    bool _finished = false;
    std::function<void()> _abandoned;
    Lane _lanes[3];
};

// Where the block lies in a whole body: all of it, or the "file" part of a multipart form.
bool block_region(const std::string& content_type, const std::string& body, std::size_t& start, std::size_t& end);

}  // namespace emulator
