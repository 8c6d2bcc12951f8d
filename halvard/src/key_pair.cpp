#include "halvard/src/key_pair.h"

namespace halvard {

bool is_fresh(const KeyPair& key, int64_t now_us) {
    if (key.sttl == 0) return false;
    const int64_t usable_s = (2 * int64_t(key.sttl)) / 3;
    return now_us <= key.time_obtained_us + usable_s * 1000000;
}

}  // namespace halvard
