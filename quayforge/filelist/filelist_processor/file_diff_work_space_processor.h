#pragma once

#include "quayforge/filelist/filelist_processor/file_diff_processor.h"

namespace filelist {

// The diff page of the workspace ("workspace/filediff"); the personal diff in all but its URL.
class WorkSpaceFileDiffProcessor : public FileDiffProcessor {
public:
    WorkSpaceFileDiffProcessor(long long cookie, Callback callback);
    ~WorkSpaceFileDiffProcessor() override;

    BrowserCode get_url(std::string& url) override;
};

}  // namespace filelist
