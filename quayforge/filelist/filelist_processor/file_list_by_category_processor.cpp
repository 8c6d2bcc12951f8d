#include "quayforge/filelist/filelist_processor/file_list_by_category_processor.h"

#include <utility>

#include "base/internal_log.h"
#include "base/platform/platform_time.h"
#include "base/util/url_encoding.h"
#include "quayforge/filelist/filelist_processor/file_meta_fields.h"
#include "quayforge/filelist/filelist_processor/reply_reader.h"
#include "quayforge/weburl/web_url_manager.h"

namespace filelist {

using boost::property_tree::ptree;

FileListByCategoryProcessor::FileListByCategoryProcessor(long long cookie, Callback callback)
    : FileListProcessor(cookie, std::move(callback)) {}

FileListByCategoryProcessor::~FileListByCategoryProcessor() = default;

bool FileListByCategoryProcessor::is_need_update_cache() {
    return false;
}

std::string FileListByCategoryProcessor::get_key_filelist() {
    return "info";
}

BrowserCode FileListByCategoryProcessor::init(const std::string& categories, const std::string& extra,
                                              std::int32_t start, std::int32_t count, std::int32_t sort_type,
                                              bool descending) {
    _parent_path.clear();
    ptree checked;
    ptree options;
    std::string why;
    if (!reply::read_tree(categories, checked, why) || !reply::read_tree(extra, options, why)) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "FileListByCategoryProcessor::init error,msg:%s", why.c_str());
        return 7;
    }
    auto number = [&](const char* key, std::int32_t& out) {
        auto it = options.find(key);
        return it == options.not_found() || meta::to_int32(it->second.data(), out);
    };
    std::int32_t skip = 0;
    if (!number("recursion", _recursion) || !number("skip_default_order", skip)) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "FileListByCategoryProcessor::init error,msg:%s", "not an integer");
        return 7;
    }
    auto parent = options.find("parent_path");
    if (parent != options.not_found()) _parent_path = parent->second.data();
    auto order = options.find("order");
    if (order != options.not_found()) _order = order->second.data();
    if (skip == 1) _skip_default_order = true;
    _categories = categories;
    (void)set_start(start);
    (void)set_count(count);
    _sort_type = sort_type;
    _descending = descending;
    return 0;
}

std::string FileListByCategoryProcessor::get_sort_option() {
    if (_order.empty()) return default_sort_option();
    return std::string(_descending ? "&desc=1" : "&desc=0") + "&order=" + base::util::url_encode(_order);
}

BrowserCode FileListByCategoryProcessor::get_url(std::string& url) {
    _start_time = base::platform::get_now_milliseconds_time();
    auto table = weburl::get_weburlmanager();
    if (!BASE_CHECK(table)) return 1;
    try {
        // The table inserts the text as it stands; encoded here, so no "&" or "=" in it can
        // change the query. "[1]" selects the second version and goes unchanged.
        const std::string categories = _categories == "[1]" ? _categories : base::util::url_encode(_categories);
        (void)table->get_file_list_by_category_url("0", categories, _page + 1, _count, url, _retry_count,
                                                   _http_code, _network_code);
        url += get_sort_option();
        if (!_parent_path.empty()) url += "&parent_path=" + base::util::url_encode(_parent_path);
        if (_recursion == 1) url += "&recursion=1";
    } catch (const std::exception& e) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "FileListByCategoryProcessor::get_url error,msg:%s", e.what());
        return 2;
    }
    return 0;
}

}  // namespace filelist
