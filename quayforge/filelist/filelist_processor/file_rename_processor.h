#pragma once

#include "quayforge/filelist/filelist_processor/file_move_processor.h"

namespace filelist {

// Renames cloud entries in place ("api/filemanager?opera=rename"); the body has no
// destination folders.
class FileRenameProcessor : public FileMoveProcessor {
public:
    FileRenameProcessor(long long cookie, Callback callback);
    ~FileRenameProcessor() override;

    BrowserCode get_url(std::string& url) override;
    BrowserCode get_param(std::string& body) override;
    std::int32_t get_file_control_process_type() override;
};

}  // namespace filelist
