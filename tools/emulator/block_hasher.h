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

// Works on a block upload's bytes while the body still arrives, each on a thread of its own:
// the block's own MD5, the bytes' way into storage and, when given, the whole file's running
// digest. The block is the body itself or the one part of a multipart form.
class BlockHasher : public testkit::BodyObserver {
public:
    // Takes the block's bytes in order, at most `cap` of them (its length); false on failure.
    using Sink = std::function<bool(std::size_t offset, const char* data, std::size_t size)>;
    // Runs once the request is over: with the running digest carried on by a block that was
    // taken (else null), and whether finish() ran at all (if not, the sink may have written
    // bytes that nothing checked).
    using Done = std::function<void(const std::shared_ptr<Md5Stream>& carried_on, bool finished)>;

    BlockHasher(const std::string& content_type, std::shared_ptr<Md5Stream> running = nullptr, Sink store = nullptr,
                std::size_t cap = 0, Done done = nullptr);
    ~BlockHasher() override;
    BlockHasher(const BlockHasher&) = delete;
    BlockHasher& operator=(const BlockHasher&) = delete;

    void received(const char* body, std::size_t have, std::size_t total) override;

    // Waits for the block's MD5 and storage and finishes them over exactly body[start, end);
    // false when that is not the stretch that was worked on (the caller then does it itself).
    // The running digest finishes in the background: the answer need not wait for it.
    bool finish(std::size_t start, std::size_t end, std::string& block_md5);
    // True when the sink took every byte of the block (after a true finish).
    bool stored() const { return _stored; }
    // The block was taken whole: the running digest it carried on may be kept.
    void taken() { _taken = true; }

private:
    struct Lane {
        std::function<bool(const char*, std::size_t)> take;
        std::size_t cap = std::string::npos;  // bytes of the block this lane takes at most
        std::size_t done = 0;                 // body offset taken up to
        bool ok = true;
        std::thread thread;
    };
    void work(Lane& lane);
    std::size_t limit_locked(const Lane& lane) const;

    std::string _boundary;  // empty for a raw body
    std::shared_ptr<Md5Stream> _running;
    Md5Stream _block;
    Done _done;
    std::mutex _mutex;
    std::condition_variable _changed;
    const char* _base = nullptr;
    std::size_t _have = 0;
    std::size_t _total = 0;
    std::size_t _start = std::string::npos;  // first byte of the block, once known
    std::size_t _end = std::string::npos;    // one past its last byte, once finish() knows it
    bool _failed = false;
    bool _stopping = false;
    bool _finished = false;
    bool _usable = false;
    bool _stored = false;
    bool _taken = false;
    Lane _lanes[3];  // block MD5, running digest, storage
};

// Where the block lies in a whole body: all of it, or the "file" part of a multipart form.
bool block_region(const std::string& content_type, const std::string& body, std::size_t& start, std::size_t& end);

}  // namespace emulator
