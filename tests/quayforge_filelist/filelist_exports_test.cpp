// The exports answered by the registered file lists.
#include <gtest/gtest.h>

#include "quayforge/core/quayforge.h"
#include "quayforge/filelist/file_list_manager_registry.h"
#include "tests/quayforge_filelist/manager_fixture.h"

namespace filelist_test {
namespace {

void ocr_answer(const char*, int, int, const char*, int, int, int, bool) {}

class FileListExportsTest : public ManagerFixture {
protected:
    void TearDown() override {
        filelist::set_personal_filelistmanager(nullptr);
        filelist::set_enterprise_filelistmanager(nullptr);
        ManagerFixture::TearDown();
    }
};

TEST_F(FileListExportsTest, CacheValidityComesFromTheListOfTheSpace) {
    bool valid = true;
    EXPECT_EQ(quayforge_is_cache_valid(0, "0", &valid), 5) << "no personal list registered";
    EXPECT_FALSE(valid);
    EXPECT_EQ(quayforge_is_cache_valid(0, nullptr, &valid), 7);
    EXPECT_EQ(quayforge_is_cache_valid(0, "0", nullptr), 7);
    filelist::set_personal_filelistmanager(manager);
    EXPECT_EQ(get_personal_filelistmanager(), manager);
    EXPECT_EQ(quayforge_is_cache_valid(0, "0", &valid), 0);
    EXPECT_FALSE(valid);
    manager->mark_synchronized(kFileSpacePersonal);
    EXPECT_EQ(quayforge_is_cache_valid(0, "0", &valid), 0);
    EXPECT_TRUE(valid);
    EXPECT_EQ(quayforge_is_cache_valid(0, "2001", &valid), 5) << "enterprise ids ask the enterprise list";
    filelist::set_enterprise_filelistmanager(manager);
    EXPECT_EQ(quayforge_is_cache_valid(0, "2001", &valid), 0);
    EXPECT_TRUE(valid);
}

TEST_F(FileListExportsTest, OcrSearchAnswersThePersonalListsCode) {
    int64_t cookie = 0;
    EXPECT_EQ(quayforge_ocr_search_file_list("0", "cat", 0, 10, &cookie, &ocr_answer), 5);
    filelist::set_personal_filelistmanager(manager);
    EXPECT_EQ(quayforge_ocr_search_file_list("0", "cat", 0, 10, &cookie, &ocr_answer), 8);
    EXPECT_EQ(quayforge_ocr_search_file_list("0", "cat", 0, 10, nullptr, &ocr_answer), 7);
    EXPECT_EQ(quayforge_ocr_search_file_list("12345", "cat", 0, 10, &cookie, &ocr_answer), 8);
    EXPECT_EQ(quayforge_ocr_search_file_list("0", "", 0, 10, &cookie, &ocr_answer), 7);
}

}  // namespace
}  // namespace filelist_test
