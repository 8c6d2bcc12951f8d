#include "quayforge/filelist/filelist_processor/file_move_processor.h"

#include <utility>

#include "base/internal_log.h"
#include "quayforge/weburl/web_url_manager.h"

namespace filelist {

FileMoveProcessor::FileMoveProcessor(long long cookie, Callback callback)
    : FileCopyProcessor(cookie, std::move(callback)) {}

FileMoveProcessor::~FileMoveProcessor() = default;

BrowserCode FileMoveProcessor::get_url(std::string& url) {
    auto table = weburl::get_weburlmanager();
    if (!BASE_CHECK(table)) return 5;
    (void)table->get_file_move_url(_retry_count, _http_code, _network_code, is_async, "0", url);
    if (is_workspace_task()) url += "&product_type=workspace";
    return 0;
}

std::int32_t FileMoveProcessor::get_file_control_process_type() {
    return 2;
}

}  // namespace filelist
