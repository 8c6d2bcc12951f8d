#pragma once

// Local file copy (operation 0) and move (operation 1) of the pairs in a JSON text
// {"list": [{"src_path": ..., "dst_path": ...}, ...]}, done in order on the calling thread.
// 0 when every pair was done or its source was missing; the first failure ends the walk:
// 1 (unreadable text or a file-system failure), 7 (a malformed pair), 8 (another operation),
// 5 for a null text.

#ifdef __cplusplus
extern "C" {
#endif

QUAYFORGE_EXPORT int quayforge_operate_local_file(int operation, const char* json);

#ifdef __cplusplus
}
#endif
