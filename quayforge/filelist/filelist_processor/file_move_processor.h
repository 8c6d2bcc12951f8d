#pragma once

#include "quayforge/filelist/filelist_processor/file_copy_processor.h"

namespace filelist {

// Moves cloud entries ("api/filemanager?opera=move"); the copy request with another URL.
class FileMoveProcessor : public FileCopyProcessor {
public:
    FileMoveProcessor(long long cookie, Callback callback);
    ~FileMoveProcessor() override;

    BrowserCode get_url(std::string& url) override;
    std::int32_t get_file_control_process_type() override;
};

}  // namespace filelist
