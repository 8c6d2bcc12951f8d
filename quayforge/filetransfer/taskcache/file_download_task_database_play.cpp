#include <string>

#include "base/database/sqlite_connection.h"
#include "base/database/sqlite_statement.h"
#include "base/internal_log.h"
#include "base/util/ptree_json.h"
#include "base/util/setting_accessors.h"
#include "base/util/share_link.h"
#include "base/util/text_helpers.h"
#include "base/util/unique_cfg.h"
#include "quayforge/filetransfer/taskcache/file_download_task_database.h"

namespace filetransfer {

namespace {

constexpr int kDone = 101;
constexpr int kRow = 100;

// The one shift that scrambles a share link's extraction code (shipped defaults).
int share_url_shift() {
    int32_t shift = 0;
    (void)base::util::get_app_setting_value_by_key("application", "share_url_caesar_shift", shift);
    return shift;
}

}  // namespace

int FileDownloadTaskDatabase::insert_download_play_item(const std::string& task_id, const std::string& path) {
    if (!BASE_CHECK(_connection->native_connection() != nullptr)) return 1;
    std::string reserved5;
    {
        Statement select(_connection);
        int code = select.prepare("select reserved5 from download_file where task_id=:task_id");
        if (code == 0) code = select.bind_string(":task_id", task_id.c_str());
        if (!BASE_CHECK(code == 0)) return code;
        code = select.exec();
        if (!BASE_CHECK(code == kRow)) return code;
        code = select.get_string("reserved5", reserved5);
        if (!BASE_CHECK(code == 0)) return code;
    }
    const size_t bar = reserved5.find('|');
    const std::string fgid = reserved5.substr(0, bar);
    std::string extend = bar == std::string::npos ? std::string() : reserved5.substr(bar + 1);
    boost::property_tree::ptree probe;
    if (!base::util::read_json_bounded(extend, probe, nullptr)) extend = "{}";
    if (!base::util::insert_into_json(extend, "path", path)) return 1;
    Statement update(_connection);
    int code = update.prepare("UPDATE download_file SET reserved5=:reserved5 where task_id=:task_id");
    if (code == 0) code = update.bind_string(":reserved5", (fgid + "|" + extend).c_str());
    if (code == 0) code = update.bind_string(":task_id", task_id.c_str());
    if (!BASE_CHECK(code == 0)) return code;
    code = update.exec();
    if (!BASE_CHECK(code == kDone)) return code;
    return 0;
}

int FileDownloadTaskDatabase::select_download_play_item(const std::string& task_id, boost::property_tree::ptree& reply) {
    if (!BASE_CHECK(_connection->native_connection() != nullptr && !task_id.empty())) return 1;
    int code = _connection->begin_read_transaction();
    if (code != 0) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS,
                     "FileDownloadTaskDatabase::select_download_play_item begin_read_transaction fail[%d]", code);
        return code;
    }
    struct EndRead {
        base::database::SqliteConnection& connection;
        ~EndRead() {
            if (connection.commit_transaction() != 0) connection.rollback_transaction();
        }
    } end{*_connection};
    Statement select(_connection);
    code = select.prepare(
        "SELECT download_url, CASE WHEN instr(reserved5, '|') > 0 THEN substr(reserved5, instr(reserved5, '|') + 1) "
        "ELSE '' END AS extend FROM download_file WHERE task_id=:task_id");
    if (code == 0) code = select.bind_string(":task_id", task_id.c_str());
    if (!BASE_CHECK(code == 0)) return code;
    code = select.exec();
    if (code == kRow) {
        std::string extend, url;
        code = select.get_string("extend", extend);
        if (code == 0) code = select.get_string("download_url", url);
        if (!BASE_CHECK(code == 0)) return code;
        return parse_download_play_item(extend, url, reply);
    }
    if (!BASE_CHECK(code == kDone)) return code;
    reply.put("code", 1);
    reply.put("error_msg", "task_id is not exsit");
    return 0;
}

int FileDownloadTaskDatabase::parse_download_play_item(const std::string& extend, const std::string& url,
                                                       boost::property_tree::ptree& reply) {
    boost::property_tree::ptree info;
    (void)base::util::read_json_bounded(extend, info, nullptr);
    int code = 1;
    reply.put("code", code);
    const std::string path = info.get<std::string>("path", "");
    if (!path.empty()) {
        code = 0;
        reply.put("path", path);
    } else {
        code = 2;
        const auto params = base::util::parse_url_params(url);
        auto fid = params.find("fid");
        const size_t first = fid == params.end() ? std::string::npos : fid->second.find('-');
        const size_t second = first == std::string::npos ? std::string::npos : fid->second.find('-', first + 1);
        if (second != std::string::npos) {
            reply.put("uk", fid->second.substr(0, first));
            reply.put("fsid", fid->second.substr(second + 1));
        } else {
            code = 1;
        }
        auto share_id = params.find("shareid");
        if (share_id != params.end()) {
            reply.put("shareid", share_id->second);
        } else {
            code = 1;
        }
        const std::string share_url = info.get<std::string>("share_url", "");
        if (share_url.empty()) {
            code = 1;
        } else {
            const size_t mark = share_url.find('?');
            if (mark != std::string::npos) {
                reply.put("url", share_url.substr(0, mark));
                reply.put("pwd", base::util::caesar_decrypt(share_url.substr(mark + 1), share_url_shift()));
            }
        }
    }
    reply.put("code", code);
    if (code == 1) reply.put("error_msg", "db param parse error");
    return 0;
}

}  // namespace filetransfer
