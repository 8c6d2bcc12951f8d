#include "quayforge/filelist/file_list_manager_registry.h"

#include <mutex>

#include "quayforge/filelist/universal_search_store.h"

namespace filelist {

namespace {

std::mutex& registry_mutex() {
    static std::mutex mutex;
    return mutex;
}

boost::shared_ptr<FileListManager>& personal_slot() {
    static boost::shared_ptr<FileListManager> slot;
    return slot;
}

boost::shared_ptr<FileListManager>& enterprise_slot() {
    static boost::shared_ptr<FileListManager> slot;
    return slot;
}

boost::shared_ptr<UniversalSearchStore>& store_slot() {
    static boost::shared_ptr<UniversalSearchStore> slot;
    return slot;
}

}  // namespace

void set_personal_filelistmanager(boost::shared_ptr<FileListManager> manager) {
    std::lock_guard<std::mutex> lock(registry_mutex());
    personal_slot() = std::move(manager);
}

void set_enterprise_filelistmanager(boost::shared_ptr<FileListManager> manager) {
    std::lock_guard<std::mutex> lock(registry_mutex());
    enterprise_slot() = std::move(manager);
}

void set_universal_search_store(boost::shared_ptr<UniversalSearchStore> store) {
    std::lock_guard<std::mutex> lock(registry_mutex());
    store_slot() = std::move(store);
}

boost::shared_ptr<UniversalSearchStore> get_universal_search_store() {
    std::lock_guard<std::mutex> lock(registry_mutex());
    return store_slot();
}

}  // namespace filelist

boost::shared_ptr<filelist::FileListManager> get_personal_filelistmanager() {
    std::lock_guard<std::mutex> lock(filelist::registry_mutex());
    return filelist::personal_slot();
}

boost::shared_ptr<filelist::FileListManager> get_enterprise_filelistmanager() {
    std::lock_guard<std::mutex> lock(filelist::registry_mutex());
    return filelist::enterprise_slot();
}
