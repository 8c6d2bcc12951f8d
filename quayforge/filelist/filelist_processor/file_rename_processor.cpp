#include "quayforge/filelist/filelist_processor/file_rename_processor.h"

#include <utility>

#include "base/internal_log.h"
#include "quayforge/weburl/web_url_manager.h"

namespace filelist {

FileRenameProcessor::FileRenameProcessor(long long cookie, Callback callback)
    : FileMoveProcessor(cookie, std::move(callback)) {}

FileRenameProcessor::~FileRenameProcessor() = default;

BrowserCode FileRenameProcessor::get_url(std::string& url) {
    auto table = weburl::get_weburlmanager();
    if (!BASE_CHECK(table)) return 5;
    (void)table->get_file_rename_url(_retry_count, _http_code, _network_code, is_async, "0", url);
    if (is_workspace_task()) url += "&product_type=workspace";
    return 0;
}

BrowserCode FileRenameProcessor::get_param(std::string& body) {
    const std::string list = file_list_body(false);
    if (!BASE_CHECK(!list.empty())) return 7;
    body = "filelist=[" + list + "]";
    return 0;
}

std::int32_t FileRenameProcessor::get_file_control_process_type() {
    return 3;
}

}  // namespace filelist
