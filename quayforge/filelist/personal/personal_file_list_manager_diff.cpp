// The diff requests of the personal space and the workspace; the base applies their pages.
#include <boost/make_shared.hpp>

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

}  // namespace filelist
