#include "base/qlm/library_function.h"

namespace base {
namespace qlm {

LibraryFunction find_library_function(std::uint32_t library, const char* name) {
    LibraryFunction found;
    found.manager = utility::get_library_manager();
    if (!found.manager) {
        return found;
    }
    found.use = found.manager->use();
    if (!found.use || found.manager->get_proc_addr(library, name, &found.address) != 0) {
        found.address = nullptr;
    }
    return found;
}

}  // namespace qlm
}  // namespace base
