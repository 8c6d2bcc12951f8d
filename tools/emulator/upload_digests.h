#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "tools/emulator/digest.h"

namespace emulator {

// The whole-file digest of each upload in progress, carried on block by block while blocks
// arrive in order, so that the commit need not read the file again. Thread-safe.
class UploadDigests {
public:
    // A copy of the digest through block seq - 1 when seq is the next block and no other call
    // carries it on; null otherwise. Every claim is settled.
    std::shared_ptr<Md5Stream> claim(const std::string& upload_id, int seq);
    // Keeps a claimed copy that took the whole block in (took), or only ends the claim.
    void settle(const std::string& upload_id, int seq, const std::shared_ptr<Md5Stream>& digest, bool took);
    // A copy of the digest and the number of blocks it covers (0 and a fresh digest when none).
    std::shared_ptr<Md5Stream> covered(const std::string& upload_id, int& blocks);
    void forget(const std::string& upload_id);

private:
    struct Entry {
        std::shared_ptr<Md5Stream> digest = std::make_shared<Md5Stream>();
        int next = 0;
        bool claimed = false;
    };
    std::mutex _mutex;
    std::map<std::string, Entry> _entries;
};

}  // namespace emulator
