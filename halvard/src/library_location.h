#pragma once

#include <string>

namespace halvard {

// Folder of the loaded image that holds this library's code, without a trailing "/";
// empty when the loader cannot tell.
std::string library_folder();

// Folder in which the CA bundle is looked for, ending with "/": Contents/Resources/ of
// the application bundle when the library sits in its Frameworks or MacOS folder,
// otherwise the library's own folder. Never the working folder.
std::string get_mac_pem_path_in_resources();

}  // namespace halvard
