// The diff requests of the personal space and the workspace; the base applies their pages.
#include <limits>

#include <boost/bind/bind.hpp>
#include <boost/make_shared.hpp>

#include "base/internal_log.h"
#include "quayforge/filelist/filelist_cache/file_cache_schema.h"
#include "quayforge/filelist/filelist_cache/file_list_cache.h"

#include "quayforge/filelist/filelist_processor/file_diff_processor.h"
#include "quayforge/filelist/filelist_processor/file_diff_work_space_processor.h"
#include "quayforge/filelist/personal/personal_file_list_manager.h"
#include "quayforge/utility/utility.h"

namespace filelist {

BrowserCode PersonalFileListManager::start_file_diff(int space) {
    return start_file_diff_request(space, [space](long long cookie, const base::BaseProcessor::Callback& done,
                                                  FileDiffSourceType source, const std::string& cursor) {
        boost::shared_ptr<FileDiffProcessor> request =
            space == kFileSpaceWorkspace ? boost::make_shared<WorkSpaceFileDiffProcessor>(cookie, done)
                                         : boost::make_shared<FileDiffProcessor>(cookie, done);
        request->set_diff_type(source);
        request->set_cursor(cursor);
        return boost::shared_ptr<base::BaseProcessor>(request);
    });
}

bool PersonalFileListManager::is_stop_file_diff_uk() { return utility::is_stop_file_diff_uk(); }

BrowserCode PersonalFileListManager::load_stored_cursors() {
    const auto cache = file_list_cache();
    if (!BASE_CHECK(cache)) return 5;
    {
        boost::recursive_mutex::scoped_lock lock(_file_list_cache_mutex);
        for (const int space : {kFileSpacePersonal, kFileSpaceWorkspace}) {
            if (_diff_status_map.count(space) != 0) continue;
            DiffStatus initial;
            initial.cursor = "null";
            initial.null_cursor_cycle = std::numeric_limits<std::int32_t>::max();
            initial.sync_count = 0;
            _diff_status_map[space] = initial;
        }
        // Refreshes answer 9 until the first stored cursor is back.
        _is_cursor_loaded.store(false);
        _workspace_server_path.clear();
    }
    using namespace boost::placeholders;
    const long long cookie = alloc_cookie();
    const struct {
        const char* name;
        int space;
    } rows[] = {{PERSONAL_CUMBREL_TABLENAME, kFileSpacePersonal}, {PERSONAL_WORKSPACE_TABLENAME, kFileSpaceWorkspace}};
    for (const auto& row : rows) {
        const BrowserCode code = cache->select_sync_cursor(
            cookie,
            boost::bind(&FileListManager::on_file_cache_cursor_query_return, shared_from_this(), _1, _2, _3, _4, _5,
                        row.space),
            row.name);
        if (!BASE_CHECK(code == 0)) return code;
    }
    return 0;
}

}  // namespace filelist
