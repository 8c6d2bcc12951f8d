#pragma once

#include <cstdint>

// The state of a transfer task and the list it is in; shared by the task model, the
// managers and the stores.
enum FileTransTaskType : int32_t {
    FILE_TRANS_TASK_DELETED = 0,
    FILE_TRANS_TASK_WAITING = 1,
    FILE_TRANS_TASK_RUNNING = 2,
    FILE_TRANS_TASK_PAUSED = 3,
    FILE_TRANS_TASK_FINISHED = 4,
    FILE_TRANS_TASK_FAILED = 5,
};

// Download kinds, one bit each.
enum FileDownloadCmdType : int32_t {
    FILE_DOWNLOAD_CMD_SELF = 1,
    FILE_DOWNLOAD_CMD_SHARE = 2,
    FILE_DOWNLOAD_CMD_SYNC = 4,
    FILE_DOWNLOAD_CMD_REMOTE = 8,
    FILE_DOWNLOAD_CMD_BT = 16,
};

// Upload kinds, one bit each; the upload library's own kinds pass through as opaque bits.
enum FileUploadCmdType : int32_t {
    FILE_UPLOAD_CMD_NORMAL = 1,
    FILE_UPLOAD_CMD_SYNC = 2,
    FILE_UPLOAD_CMD_SYNC_CHECK = 4,
    FILE_UPLOAD_CMD_IM = 8,
    FILE_UPLOAD_CMD_ONLINE_EDIT = 16,
    FILE_UPLOAD_CMD_PORTABLE_DEVICE_BACKUP = 256,
    FILE_UPLOAD_CMD_WEB_SHARE_MESSAGE = 2048,
    FILE_UPLOAD_CMD_IMAGE_VIEWER = 4096,
    FILE_UPLOAD_CMD_PC_NA_TRANS = 16384,
};

namespace filetransfer {

enum UploadFileCommitType : uint32_t {
    UPLOAD_FILE_COMMIT_NORMAL = 0,
    UPLOAD_FILE_COMMIT_SYNC = 1,
};

// Masks used by several callers.
constexpr int32_t kUserDownloadMask = 27;   // every download kind but sync
constexpr int32_t kCountedDownloadMask = 19;  // own files, share links, torrent files

// Processor completion codes with a meaning of their own.
constexpr int32_t kCodeStopped = 1000000;
constexpr int32_t kCodePaused = 1000001;
constexpr int32_t kCodeSlept = 1000002;
constexpr int32_t kCodeFinishedAlready = 110000;

}  // namespace filetransfer
