#include "quayforge/filelist/filelist_processor/file_diff_work_space_processor.h"

#include <utility>

#include "base/internal_log.h"
#include "quayforge/weburl/web_url_manager.h"

namespace filelist {

WorkSpaceFileDiffProcessor::WorkSpaceFileDiffProcessor(long long cookie, Callback callback)
    : FileDiffProcessor(cookie, std::move(callback)) {}

WorkSpaceFileDiffProcessor::~WorkSpaceFileDiffProcessor() = default;

BrowserCode WorkSpaceFileDiffProcessor::get_url(std::string& url) {
    auto table = weburl::get_weburlmanager();
    if (!BASE_CHECK(table)) return 1;
    (void)table->get_work_space_file_diff_url(_retry_count, _http_code, _network_code, url);
    return 0;
}

}  // namespace filelist
