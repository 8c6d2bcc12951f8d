#include "tests/quayforge_filelist_personal/personal_cache_fixture.h"

#include <boost/filesystem.hpp>
#include <boost/make_shared.hpp>

namespace filelist_test {

void PersonalCacheFixture::TearDown() {
    give_back();
    if (pool) pool->close();
    pool.reset();
    ProcessorFixture::TearDown();
}

int PersonalCacheFixture::open_pool() {
    boost::filesystem::create_directories(box.file("user"));
    give_back();
    if (pool) pool->close();
    pool = boost::make_shared<filelist::PersonalFileListDatabasePool>();
    return pool->initialize(db_path(), 2);
}

boost::shared_ptr<filelist::PersonalFileListDatabase> PersonalCacheFixture::lend() {
    if (!lent) lent = pool->fetch_databaseptr();
    return boost::static_pointer_cast<filelist::PersonalFileListDatabase>(lent);
}

void PersonalCacheFixture::give_back() {
    if (lent && pool) pool->putback_databaseptr(lent);
    lent.reset();
}

void PersonalCacheFixture::add(const filelist::FileItems& items) { ASSERT_EQ(0, pool->add_file_items(items)); }

filelist::FileItem item_of(const std::string& path, bool is_dir, std::int64_t fid, std::int64_t size,
                           std::int64_t mtime, const std::string& md5, int category) {
    filelist::FileItem item;
    item.put("server_path", path);
    item.put("md5", md5);
    item.put("size", size);
    item.put("fs_id", fid);
    item.put("category", category);
    item.put("server_mtime", mtime);
    item.put("local_mtime", mtime);
    item.put("is_dir", is_dir ? 1 : 0);
    return item;
}

std::vector<std::string> paths_of(const filelist::FileItems& items) {
    std::vector<std::string> paths;
    for (const auto& item : items) paths.push_back(item.get<std::string>("server_path"));
    return paths;
}

}  // namespace filelist_test
