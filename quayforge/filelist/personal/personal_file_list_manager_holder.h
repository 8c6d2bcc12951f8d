#pragma once

#include "base/browser_code.h"

namespace filelist {

// The one personal file list of the process, counted: the first initialize makes it, the
// last uninitialize tears it down (outside the holder's lock). get_personal_filelistmanager
// (file_list_manager_registry.h) reads it.
BrowserCode personal_filelistmanager_initialize();
void personal_filelistmanager_uninitialize();

}  // namespace filelist
