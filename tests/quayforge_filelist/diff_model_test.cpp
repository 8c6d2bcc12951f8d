// Seeded random changes on the service (adds, overwrites, deletes, folder moves and renames,
// case-only renames, forgotten histories), some of them while a diff runs, with small diff
// pages; after each round the cache, read by the sqlite3 program, equals the service tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "quayforge/filelist/filelist_cache/file_list_cache.h"
#include "tests/quayforge_filelist/diff_fixture.h"
#include "tools/testkit/wait_until.h"

namespace filelist_test {
namespace {

constexpr const char* kSpace = "u1001";

std::string fold(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

std::string parent_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string join(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

class DiffModelTest : public DiffFixture, public ::testing::WithParamInterface<std::uint32_t> {
protected:
    std::mt19937 rng;

    std::string random_name() {
        static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        std::string name;
        const int length = 3 + static_cast<int>(rng() % 10);
        for (int i = 0; i < length; ++i) name += letters[rng() % (sizeof(letters) - 1)];
        if (rng() % 5 == 0) name += "\xe6\x96\x87";  // a CJK character
        return name;
    }
    std::vector<emulator::FileEntry> entries() { return service.store().all(kSpace); }
    std::vector<std::string> folders() {
        std::vector<std::string> out{"/"};
        for (const auto& entry : entries()) {
            if (entry.isdir) out.push_back(entry.path);
        }
        return out;
    }
    // No sibling of the folder has this name in any letter case (except the entry itself).
    bool name_free(const std::string& folder, const std::string& name, const std::string& except = "") {
        const std::string wanted = fold(join(folder, name));
        for (const auto& entry : entries()) {
            if (fold(entry.path) == wanted && entry.path != except) return false;
        }
        return true;
    }
    std::string pick(const std::vector<std::string>& from) { return from[rng() % from.size()]; }

    void random_change() {
        const auto all = entries();
        const int kind = static_cast<int>(rng() % 20);
        if (all.empty() || kind < 6) {  // add a file, sometimes in a new folder
            std::string folder = pick(folders());
            if (rng() % 3 == 0) {
                const std::string sub = random_name();
                if (!name_free(folder, sub)) return;
                folder = join(folder, sub);
            }
            const std::string name = random_name() + ".txt";
            if (!name_free(folder, name)) return;
            service.put_file("1001", "0", join(folder, name), "new " + name);
            return;
        }
        const emulator::FileEntry& target = all[rng() % all.size()];
        if (kind < 9) {  // overwrite a file
            if (!target.isdir) service.put_file("1001", "0", target.path, "changed " + std::to_string(rng()));
        } else if (kind < 12) {  // delete a file or a whole folder
            service.store().remove(kSpace, target.path);
        } else if (kind < 15) {  // move into another folder
            const std::string into = pick(folders());
            if (into == target.path || into.rfind(target.path + "/", 0) == 0 || into == parent_of(target.path)) return;
            const std::string name = target.path.substr(target.path.rfind('/') + 1);
            if (!name_free(into, name)) return;
            emulator::FileEntry out;
            service.store().transfer(kSpace, target.path, join(into, name), emulator::Conflict::fail, true, 0, out);
        } else if (kind < 18) {  // rename in place
            const std::string name = random_name() + (target.isdir ? "" : ".bin");
            if (!name_free(parent_of(target.path), name)) return;
            emulator::FileEntry out;
            service.store().transfer(kSpace, target.path, join(parent_of(target.path), name),
                                     emulator::Conflict::fail, true, 0, out);
        } else if (kind < 19) {  // change only the letter case of the name
            std::string name = target.path.substr(target.path.rfind('/') + 1);
            for (char& c : name) {
                if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
                else if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            }
            const std::string to = join(parent_of(target.path), name);
            if (to == target.path) return;
            emulator::FileEntry out;
            service.store().transfer(kSpace, target.path, to, emulator::Conflict::fail, true, 0, out);
        } else {
            service.store().forget_history(kSpace);
        }
    }
    void sync_and_compare(int round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_TRUE(settle());
        manager->refresh_cache_now(kFileSpacePersonal, filelist::kDiffManual);
        ASSERT_TRUE(settle());
        const auto cache = cache_rows(database());
        const auto cloud = tree_rows(tree());
        ASSERT_EQ(cache, cloud) << "seed " << GetParam();
        EXPECT_EQ(cursor_row(database()).rfind(manager->status(kFileSpacePersonal).cursor + "|", 0), 0u);
    }
};

TEST_P(DiffModelTest, TheCacheFollowsSeededServerChanges) {
    const std::uint32_t seed = GetParam();
    rng.seed(seed);
    settings({{"diff_page_size", 1 + static_cast<int>(seed % 7)}});
    admin("generate", {{"uk", "1001"}, {"folders", 6}, {"files", 20}, {"depth", 3}, {"seed", seed}});
    manager->load_cursors();
    ASSERT_TRUE(testkit::wait_until([&] { return manager->is_cursor_loaded(); }));
    sync_and_compare(0);
    for (int round = 1; round <= 6; ++round) {
        const int changes = 1 + static_cast<int>(rng() % 10);
        // Some rounds change the tree while their first diff is still paging.
        const bool during = rng() % 2 == 0;
        if (during) manager->refresh_cache_now(kFileSpacePersonal, filelist::kDiffManual);
        for (int i = 0; i < changes; ++i) random_change();
        sync_and_compare(round);
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, DiffModelTest, ::testing::Range(1u, 25u));

}  // namespace
}  // namespace filelist_test
