#pragma once

namespace base {
namespace database {

// Name of the collation registered on every connection.
constexpr const char* kFileNameCollation = "tolmeracumbrelsort";

// File-name order: bytes compared after folding ASCII A-Z to a-z, a proper prefix first.
// Names equal after folding are equal; answers exactly -1, 0 or 1.
int cache_file_cmp(void* user_data, int left_length, const void* left, int right_length, const void* right);

}  // namespace database
}  // namespace base
