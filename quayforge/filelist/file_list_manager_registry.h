#pragma once

#include <boost/shared_ptr.hpp>

namespace filelist {

class FileListManager;

// The process-wide personal and enterprise file lists: each registers itself when it starts
// and clears its slot when it stops; readers copy the pointer under the lock.
void set_personal_filelistmanager(boost::shared_ptr<FileListManager> manager);
void set_enterprise_filelistmanager(boost::shared_ptr<FileListManager> manager);

}  // namespace filelist

boost::shared_ptr<filelist::FileListManager> get_personal_filelistmanager();
boost::shared_ptr<filelist::FileListManager> get_enterprise_filelistmanager();
