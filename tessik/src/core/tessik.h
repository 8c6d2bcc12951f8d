/*
 * libtessik: one BitTorrent session behind a flat C interface.
 *
 * Every export returns a 32-bit result code (TESSIK_OK on success). Torrents are named by
 * their info-hash as 40 lowercase hexadecimal characters. The caller owns every buffer; the
 * library copies what it keeps and never calls back into the caller. Records are filled into
 * caller storage. tessik_init and tessik_cleanup must not run while another export runs.
 */
#ifndef TESSIK_TESSIK_H
#define TESSIK_TESSIK_H

#include <stdint.h>

#ifdef __cplusplus
#include <cstdbool>
#else
#include <stdbool.h>
#endif

#if defined(__GNUC__)
#define TESSIK_EXPORT __attribute__((visibility("default")))
#else
#define TESSIK_EXPORT
#endif

#ifdef __cplusplus
namespace tessik {
#endif

/* Result codes. */
enum {
    TESSIK_OK = 0,
    TESSIK_ERR_NEW_TORRENT = 8100,       /* constructor or torrent cannot be created */
    TESSIK_ERR_EVENT_BASE = 8101,
    TESSIK_ERR_TIMER = 8102,
    TESSIK_ERR_SESSION = 8103,
    TESSIK_ERR_LOAD_CTOR = 8104,
    TESSIK_ERR_ALREADY_RUNNING = 8106,
    TESSIK_ERR_NOT_RUNNING = 8107,
    TESSIK_ERR_INVALID_KEY = 8108,
    TESSIK_ERR_INSUFFICIENT = 8109,      /* array too small; filled as far as it goes */
    TESSIK_ERR_INVALID_ARGUMENT = 8110,
    TESSIK_ERR_NO_TORRENT = 8111,
    TESSIK_ERR_INDEX = 8112,
    TESSIK_ERR_LOAD_TORRENT = 8113,
    TESSIK_ERR_MAGNET = 8114,
    TESSIK_ERR_EXISTS = 8115,            /* the info-hash is still returned */
    TESSIK_ERR_REMOVE_FILE = 8116,
    TESSIK_ERR_OPEN_LOG = 8118,
    TESSIK_ERR_READONLY_KEY = 8120,
    TESSIK_ERR_NO_META = 8122,
    TESSIK_ERR_NO_RESOURCE = 8124        /* stopped by the no-progress watch */
};

typedef struct tessik_init_param {
    const char* config_dir;
    const char* download_dir;
    const char* log_dir;
} tessik_init_param;

typedef enum tessik_param_key {
    BT_KEY_VERSION = 0,
    BT_KEY_CONFIG_DIR = 1,
    BT_KEY_DATA_DIR = 2,
    BT_KEY_LOG_DIR = 3,
    BT_KEY_RESERVED = 4,
    BT_KEY_SPEED_LIMIT = 5,
    BT_KEY_QUEUE_SIZE = 6,
    BT_KEY_PEER_LIMIT = 7,
    BT_KEY_PEER_PER_TORRENT_LIMIT = 8,
    BT_KEY_UID = 9,
    BT_KEY_APP_VERSION = 10,
    BT_KEY_DEVID = 11,
    BT_KEY_USER_AGENT = 12,
    BT_KEY_COOKIE = 13
} tessik_param_key;

typedef enum tessik_torrent_status {
    BT_STATUS_STOPPED = 0,
    BT_STATUS_CHECK_WAIT = 1,
    BT_STATUS_CHECK = 2,
    BT_STATUS_DOWNLOAD_WAIT = 3,
    BT_STATUS_DOWNLOAD = 4,
    BT_STATUS_SEED_WAIT = 5,
    BT_STATUS_SEED = 6,
    BT_STATUS_MAX = 7
} tessik_torrent_status;

typedef enum tessik_file_priority {
    BT_PRI_LOW = -1,
    BT_PRI_NORMAL = 0,
    BT_PRI_HIGH = 1
} tessik_file_priority;

typedef struct tessik_torrent_info {
    bool got_meta;
    bool is_complete;
    int32_t status;            /* tessik_torrent_status */
    char name[1024];
    char hash[65];
    char error_string[256];
    int32_t error;             /* 0 none, 1 tracker warning, 2 tracker error, 3 local error */
    int32_t piece_size;
    int32_t peer_cnt;
    int32_t progress;          /* 0..100 */
    int32_t download_speed;
    int32_t seconds_downloading;
    int64_t added_date;
    int64_t start_date;
    int64_t done_date;
    int64_t eta;
    uint64_t total_size;
    uint64_t wanted_size;
    uint64_t download_size;
} tessik_torrent_info;

typedef struct tessik_file_info {
    char name[1024];
    uint64_t have;
    uint64_t size;
    int32_t progress;
    int32_t priority;          /* tessik_file_priority */
    bool wanted;
} tessik_file_info;

#ifdef __cplusplus
}  /* namespace tessik */
extern "C" {
#define TESSIK_NS tessik::
#else
#define TESSIK_NS
#endif

TESSIK_EXPORT int32_t tessik_init(TESSIK_NS tessik_init_param param);
TESSIK_EXPORT int32_t tessik_cleanup(void);
/* Returns 0, 8107, 8108, or the negative of the size needed (value length plus one). */
TESSIK_EXPORT int32_t tessik_get_param(int32_t key, char* buffer, int32_t size);
TESSIK_EXPORT int32_t tessik_set_param(int32_t key, const char* value);

/* The hash buffer holds at least 65 bytes; it is filled on 0 and 8115. */
TESSIK_EXPORT int32_t tessik_add_torrent0(const char* link, char* hash);
TESSIK_EXPORT int32_t tessik_add_torrent(const char* link, int32_t file_count, const bool* wanted,
                                         const TESSIK_NS tessik_file_priority* priorities, char* hash);
TESSIK_EXPORT int32_t tessik_add_torrent2(const char* link, const char* unused, int32_t file_count,
                                          const bool* wanted,
                                          const TESSIK_NS tessik_file_priority* priorities, char* hash);
TESSIK_EXPORT int32_t tessik_get_torrents(TESSIK_NS tessik_torrent_info* infos, int32_t* count);
TESSIK_EXPORT int32_t tessik_get_torrent(const char* hash, TESSIK_NS tessik_torrent_info* info);
TESSIK_EXPORT int32_t tessik_start_torrent(const char* hash);
TESSIK_EXPORT int32_t tessik_stop_torrent(const char* hash);
TESSIK_EXPORT int32_t tessik_remove_torrent(const char* hash, int32_t with_files);
TESSIK_EXPORT int32_t tessik_get_torrent_files(const char* hash, TESSIK_NS tessik_file_info* files,
                                               int32_t* count);
TESSIK_EXPORT int32_t tessik_get_torrent_file(const char* hash, int32_t index,
                                              TESSIK_NS tessik_file_info* file);
TESSIK_EXPORT int32_t tessik_want_torrent_file(const char* hash, int32_t index, int32_t wanted);
TESSIK_EXPORT int32_t tessik_priority_torrent_file(const char* hash, int32_t index,
                                                   TESSIK_NS tessik_file_priority priority);
TESSIK_EXPORT int32_t tessik_remove_torrent_file(const char* hash, int32_t index);
TESSIK_EXPORT void tessik_test_torrent(int32_t start, const char** links, int32_t link_count,
                                       int32_t repeat);

#ifdef __cplusplus
}  /* extern "C" */
#endif
#undef TESSIK_NS

#endif /* TESSIK_TESSIK_H */
