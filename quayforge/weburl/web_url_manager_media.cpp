// Media playback getters: fixed first-attempt codes, playback keys and a common query that
// may be missing.
#include <boost/thread/lock_guard.hpp>

#include "base/util/url_encoding.h"
#include "quayforge/weburl/web_url_manager.h"
#include "quayforge/weburl/weburl_log.h"

namespace weburl {

namespace {

using Lock = boost::lock_guard<boost::recursive_mutex>;

const EndpointEntry& row(const char* getter) { return *find_endpoint(getter); }

// Fills "%s" and "%d" in order with already formatted values.
std::string fill(const char* format, const std::vector<std::string>& values) {
    std::string out;
    std::size_t next = 0;
    for (const char* p = format; *p != '\0'; ++p) {
        if (p[0] == '%' && (p[1] == 's' || p[1] == 'd' || p[1] == 'u')) {
            if (next < values.size()) out += values[next];
            ++next;
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

}  // namespace

std::string WebUrlManager::device_id_param() {
    std::string device;
    (void)get_device_id(device, true);
    return device.empty() ? std::string() : "&deviceid=" + device;
}

// The common query as far as it could be formed, after "&".
void WebUrlManager::append_common_ignored(std::string& url) {
    std::string query;
    (void)get_common_param(query);
    if (!query.empty()) url += "&" + query;
}

BrowserCode WebUrlManager::media_root(std::string& root) { return pick_root(RootKind::web, 0, 200, 0, root); }

BrowserCode WebUrlManager::get_media_info_path(std::string path, std::string type, std::string ad_token,
                                               std::string& out, bool message, const std::string& shared_space_id) {
    if (path.empty() || type.empty()) return 7;
    std::string root;
    if (const BrowserCode picked = media_root(root)) return picked;
    std::string app_id, logid;
    (void)get_app_id(app_id);
    const std::string encoded = base::util::url_encode(path);
    const std::string cid = get_cid();
    std::string url;
    if (!shared_space_id.empty()) {
        url = fill(row("get_media_info_path/shared_space").personal_format,
                   {root, shared_space_app_id(), type, encoded, shared_space_id});
    } else if (cid == "0") {
        if (message) {
            (void)get_random_id(logid);
            url = fill(row("get_media_info_path/message").personal_format, {root, app_id}) + "&logid=" + logid;
        } else {
            url = fill(row("get_media_info_path").personal_format, {root, app_id, type, encoded});
        }
        url += device_id_param();
    } else if (message) {
        (void)get_random_id(logid);
        url = fill(row("get_media_info_path/message").enterprise_format, {root, app_id}) + "&logid=" + logid;
    } else {
        std::string enterprise;
        {
            Lock lock(fields_mutex_);
            enterprise = enterprise_app_id_;
        }
        url = fill(row("get_media_info_path").enterprise_format, {root, enterprise, type, encoded, cid});
    }
    if (!ad_token.empty() && !message) url += "&adToken=" + base::util::url_encode(ad_token);
    append_common_ignored(url);
    out = url;
    return 0;
}

BrowserCode WebUrlManager::get_video_play_path(std::string path, std::string type, std::string ad_token,
                                               std::string& out, bool message, const std::string& shared_space_id) {
    if (path.empty() || type.empty()) return 7;
    std::string root;
    if (const BrowserCode picked = media_root(root)) return picked;
    std::string app_id;
    (void)get_app_id(app_id);
    const std::string encoded = base::util::url_encode(path);
    const std::string cid = get_cid();
    std::string url;
    if (!shared_space_id.empty()) {
        url = fill(row("get_video_play_path/shared_space").personal_format,
                   {root, shared_space_app_id(), type, encoded, shared_space_id});
    } else if (cid == "0") {
        url = message ? fill(row("get_video_play_path/message").personal_format, {root, app_id, type})
                      : fill(row("get_video_play_path").personal_format, {root, app_id, type, encoded});
        url += device_id_param();
    } else if (message) {
        url = fill(row("get_video_play_path/message").enterprise_format, {root, app_id, type});
    } else {
        std::string enterprise;
        {
            Lock lock(fields_mutex_);
            enterprise = enterprise_app_id_;
        }
        url = fill(row("get_video_play_path").enterprise_format, {root, enterprise, type, encoded, cid});
    }
    url += "&isplayer=1&check_blue=1";
    if (!ad_token.empty()) url += "&adToken=" + base::util::url_encode(ad_token);
    append_common_ignored(url);
    out = url;
    return 0;
}

BrowserCode WebUrlManager::get_video_ad_url(std::string path, std::string type, std::string /*ad_token*/,
                                            std::string& out, bool message) {
    if (path.empty() || type.empty()) return 7;
    std::string root;
    if (const BrowserCode picked = media_root(root)) return picked;
    std::string url = message ? fill(row("get_video_ad_url/message").personal_format, {root, type})
                              : fill(row("get_video_ad_url").personal_format,
                                     {root, type, base::util::url_encode(path)});
    url += device_id_param() + "&isplayer=1";
    append_common_ignored(url);
    out = url;
    return 0;
}

BrowserCode WebUrlManager::get_speed_info_path(const std::string& md5, std::string& out) {
    if (md5.empty()) return 7;
    std::string app_id;
    (void)get_app_id(app_id);
    std::string url = fill(row("get_speed_info_path").personal_format, {get_cumbrel_root(), app_id, md5});
    append_common_ignored(url);
    out = url;
    return 0;
}

BrowserCode WebUrlManager::get_report_speed_path(const std::string& md5, const std::string& fsid,
                                                 const std::string& path, std::string& out) {
    if (md5.empty()) return 7;
    std::string app_id;
    (void)get_app_id(app_id);
    std::string url = fill(row("get_report_speed_path").personal_format, {get_cumbrel_root(), app_id, md5});
    if (!fsid.empty()) url += "&fsid=" + fsid;
    if (!path.empty()) url += "&path=" + base::util::url_encode(path);
    append_common_ignored(url);
    out = url;
    return 0;
}

BrowserCode WebUrlManager::get_cumbrel_video_streaming_url(int32_t retries, int32_t status, int32_t code,
                                                           std::string& out, const std::string& shared_space_id) {
    if (shared_space_id.empty()) {
        std::string app_id;
        (void)get_app_id(app_id);
        return build_endpoint_url(row("get_cumbrel_video_streaming_url"), "0", {app_id}, out, retries, status, code);
    }
    return build_endpoint_url(row("get_cumbrel_video_streaming_url/shared_space"), "0",
                              {shared_space_app_id(), shared_space_id}, out, retries, status, code);
}

BrowserCode WebUrlManager::get_share_link_video_play_path(std::string type, std::string ad_token, std::string& out) {
    if (type.empty()) return 7;
    std::string root;
    if (const BrowserCode picked = media_root(root)) return picked;
    std::string app_id;
    (void)get_app_id(app_id);
    std::string url = fill(row("get_share_link_video_play_path").personal_format, {root, app_id, type}) +
                      device_id_param() + "&isplayer=1";
    if (!ad_token.empty()) url += "&adToken=" + base::util::url_encode(ad_token);
    append_common_ignored(url);
    out = url;
    return 0;
}

BrowserCode WebUrlManager::get_share_link_media_info_path(std::string type, std::string ad_token, std::string& out) {
    if (type.empty()) return 7;
    std::string root;
    if (const BrowserCode picked = media_root(root)) return picked;
    std::string app_id, logid;
    (void)get_app_id(app_id);
    (void)get_random_id(logid);
    std::string url = fill(row("get_share_link_media_info_path").personal_format, {root, app_id}) + "&logid=" + logid +
                      device_id_param();
    if (!ad_token.empty()) url += "&adToken=" + base::util::url_encode(ad_token);
    append_common_ignored(url);
    out = url;
    return 0;
}

BrowserCode WebUrlManager::get_query_video_ad_info_url(std::string& out, const std::string& position,
                                                       int32_t retries, int32_t status, int32_t code) {
    return build_endpoint_url(row("get_query_video_ad_info_url"), "0", {base::util::url_encode(position)}, out,
                              retries, status, code);
}

}  // namespace weburl
