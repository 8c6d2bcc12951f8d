#include "base/database/cache_file_cmp.h"

namespace base {
namespace database {

namespace {

inline unsigned char fold(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

}  // namespace

// Folding before ordering (rather than only for equality) keeps the order total, so indexes
// built with it stay searchable.
int cache_file_cmp(void*, int left_length, const void* left, int right_length, const void* right) {
    if ((left == nullptr && left_length > 0) || (right == nullptr && right_length > 0)) {
        return -1;
    }
    const int m = left_length > 0 ? left_length : 0;
    const int n = right_length > 0 ? right_length : 0;
    const auto* l = static_cast<const unsigned char*>(left);
    const auto* r = static_cast<const unsigned char*>(right);
    const int common = m < n ? m : n;
    for (int i = 0; i < common; ++i) {
        const unsigned char a = fold(l[i]);
        const unsigned char b = fold(r[i]);
        if (a != b) {
            return a < b ? -1 : 1;
        }
    }
    if (m == n) {
        return 0;
    }
    return m < n ? -1 : 1;
}

}  // namespace database
}  // namespace base
