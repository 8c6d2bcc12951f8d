// Enterprise listings and permissions, the personal cache checks, knowledge folders and the
// workspace requests.
#include "tests/emulator/emulator_fixture.h"
#include "tools/emulator/digest.h"

namespace {

const std::string kSpace = "app_id=47120896&cid=2001";

TEST_F(EmulatorTest, EnterpriseRequestsAnswerAndRefuseAsDocumented) {
    ASSERT_EQ(service.put_file("1002", "2001", "/team/a.txt", "a"), 0);
    ASSERT_EQ(service.put_file("1002", "2001", "/plans/b.doc", "b"), 0);
    emulator::FileEntry c;
    ASSERT_EQ(service.put_file("1002", "2001", "/plans/c.doc", "c", &c), 0);
    admin("POST", "fixture", {{"key", "tags/2001"}, {"value", {{"/plans/b.doc", {7}}, {"/plans/c.doc", {7, 8}}, {"/none", {7}}}}});
    admin("POST", "fixture", {{"key", "packages/2001"}, {"value", {{{"package_type", 47}, {"value", 1}, {"status", 1}}}}});
    admin("POST", "fixture", {{"key", "combo_type/2001"}, {"value", 3}});
    struct Case {
        const char* name;
        std::string target;
        std::string body;
        int error;
        const char* key;     // a key the answer must carry
        std::size_t items;   // its size when it is a list
    } cases[] = {
        {"tag list", "mid_enterprise_v2/api/filesgetbytag?" + kSpace + "&page=1&num=10&tag_id=7", " ", 0, "list", 2},
        {"tag list, second page", "mid_enterprise_v2/api/filesgetbytag?" + kSpace + "&page=2&num=1&tag_id=7", " ", 0, "list", 1},
        {"tag list without a tag", "mid_enterprise_v2/api/filesgetbytag?" + kSpace + "&page=1&num=10", " ", 2, nullptr, 0},
        {"tag list in the personal space", "mid_enterprise_v2/api/filesgetbytag?app_id=47120896&cid=0&page=1&num=10&tag_id=7", " ", 2, nullptr, 0},
        {"tag list of a space one is not in", "mid_enterprise_v2/api/filesgetbytag?app_id=47120896&cid=9999&page=1&num=10&tag_id=7", " ", 31045, nullptr, 0},
        {"shared folders", "mid_enterprise_v2/api/enterprise/sharedir/getlist?" + kSpace + "&start=0&limit=10", " ", 0, "list", 2},
        {"shared folders, bad limit", "mid_enterprise_v2/api/enterprise/sharedir/getlist?" + kSpace + "&start=0&limit=0", " ", 2, nullptr, 0},
        {"basic metas", "mid_enterprise_v2/api/basicfilemetas?" + kSpace + "&", "fsids=[" + std::to_string(c.fs_id) + ",5]", 0, "info", 1},
        {"basic metas, unreadable ids", "mid_enterprise_v2/api/basicfilemetas?" + kSpace + "&", "fsids=[x]", 2, nullptr, 0},
        {"file record", "mid_enterprise_v2/api/enterprise/log/file/addrecord?" + kSpace, "path=%2fteam%2fa.txt&op_type=3&op_time=100", 0, nullptr, 0},
        {"file record without a path", "mid_enterprise_v2/api/enterprise/log/file/addrecord?" + kSpace, "op_type=3", 2, nullptr, 0},
        {"customised permissions", "enterprise/acp/entfilepermit/queryCustomizedPermit?cid=2001&product_id=10000", " ", 0, "data", 2},
        {"customised permissions, other product", "enterprise/acp/entfilepermit/queryCustomizedPermit?cid=2001&product_id=1", " ", 2, nullptr, 0},
        {"system folder permissions", "mid_enterprise_v2/api/enterprise/permit/systemdirlist?" + kSpace, " ", 0, "list", 0},
        {"permission conflicts", "enterprise/acp/filepermit/conflictinfo?cid=2001", " ", 0, "data", 1},
        {"combination", "mid_enterprise_v2/ticket/api/getcomboinfo?" + kSpace + "&tkappid=10000", " ", 0, "data", 1},
        {"combination of the personal space", "mid_enterprise_v2/ticket/api/getcomboinfo?app_id=47120896&cid=0&tkappid=10000", " ", 2, nullptr, 0},
        {"privileges", "mid_enterprise_v2/ticket/api/list?" + kSpace, " ", 0, "data", 1},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        auto j = post(k.target, k.body);
        ASSERT_TRUE(j.is_object());
        EXPECT_EQ(j["errno"], k.error) << j.dump();
        if (k.key) {
            ASSERT_TRUE(j.contains(k.key)) << j.dump();
            EXPECT_EQ(j[k.key].size(), k.items) << j.dump();
        }
    }
    auto combo = post("mid_enterprise_v2/ticket/api/getcomboinfo?" + kSpace + "&tkappid=10000", " ");
    EXPECT_EQ(combo["data"]["combo_type"], 3);
    auto packages = post("mid_enterprise_v2/ticket/api/list?" + kSpace, " ");
    EXPECT_EQ(packages["data"]["package_list"][0]["package_type"], 47);
    auto groups = post("mid_enterprise_v2/api/enterprise/sharedir/getlist?" + kSpace + "&start=1&limit=1", " ");
    EXPECT_EQ(groups["list"][0]["path"], "/team") << "top-level folders in name order";
    EXPECT_EQ(groups["has_more"], false);
    auto records = admin("GET", "records?kind=file_records")["records"];
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["path"], "/team/a.txt");
    EXPECT_EQ(records[0]["op_type"], 3);
}

TEST_F(EmulatorTest, CacheChecksCompareCountAndFingerprint) {
    put("/c/a.txt", "a");
    put("/c/b.txt", "b");
    auto tree = service.store().all("u1001");
    std::sort(tree.begin(), tree.end(), [](const auto& x, const auto& y) { return x.fs_id < y.fs_id; });
    std::string text;
    for (const auto& e : tree) text += std::to_string(e.fs_id) + std::to_string(e.server_mtime);
    const std::string fingerprint = emulator::md5_hex(text);
    const std::string base = "api/filediffcheck?appid=318604";
    auto plain = post(base + "&cursor=c1&count=" + std::to_string(tree.size()), " ");
    EXPECT_EQ(plain["errno"], 0);
    EXPECT_EQ(plain["consistent"], 1);
    auto same = post(base + "&cursor=c1&count=" + std::to_string(tree.size()) + "&agver=1&md5=" + fingerprint, " ");
    EXPECT_EQ(same["consistent"], 1) << same.dump();
    auto differs = post(base + "&cursor=c1&count=" + std::to_string(tree.size()) + "&agver=1&md5=0000", " ");
    EXPECT_EQ(differs["consistent"], 0);
    auto folder = post(base + "&cursor=c1&count=2&agver=1&md5=x&path=" + kernel_encode("/c"), " ");
    EXPECT_EQ(folder["count"], 2) << "only what lies below the folder";
    EXPECT_EQ(post(base + "&count=1", " ")["errno"], 2) << "no cursor";

    emulator::FileEntry report;
    ASSERT_EQ(service.put_file(uk, "0", "/report.gz", "data", &report), 0);
    const std::string full = "api/filefullcheck?appid=318604&cursor=c1&count=3&agver=0&filekey=";
    EXPECT_EQ(post(full + "fk-" + std::to_string(report.fs_id), " ")["errno"], 0);
    EXPECT_EQ(post(full + "fk-1", " ")["errno"], -9);
    EXPECT_EQ(post(full + "nokey", " ")["errno"], 2);
    EXPECT_EQ(admin("GET", "records?kind=full_checks")["records"][0]["path"], "/report.gz");
}

TEST_F(EmulatorTest, KnowledgeFoldersArePagedByCursor) {
    nlohmann::json records = nlohmann::json::array();
    for (int i = 0; i < 5; ++i) {
        records.push_back({{"fsid", 100 + i}, {"server_filename", "k" + std::to_string(i)}, {"filepath", "/k" + std::to_string(i)}, {"is_update", i % 2}});
    }
    admin("POST", "fixture", {{"key", "knowledge/1001"}, {"value", records}});
    EXPECT_EQ(post("knowledge/checkdir?", " ")["errno"], 0);
    auto first = post("knowledge/sublist?size=2&cursor=", " ");
    ASSERT_EQ(first["errno"], 0);
    EXPECT_EQ(first["data"]["records"].size(), 2u);
    EXPECT_EQ(first["data"]["has_more"], true);
    std::string cursor = first["data"]["cursor"];
    auto last = post("knowledge/sublist?size=4&cursor=" + cursor, " ");
    EXPECT_EQ(last["data"]["records"].size(), 3u);
    EXPECT_EQ(last["data"]["records"][0]["fsid"], 102);
    EXPECT_EQ(last["data"]["has_more"], false);
    for (const char* bad : {"size=0&cursor=", "size=2&cursor=x"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(post(std::string("knowledge/sublist?") + bad, " ")["errno"], 2);
    }
}

TEST_F(EmulatorTest, WorkspaceRequestsSeeOnlyTheWorkspaceFolder) {
    put("/_zdx_.workspace/w/a.txt", "a");
    put("/elsewhere.txt", "x");
    auto ws = service.store().find("u1001", "/_zdx_.workspace/w/a.txt");
    ASSERT_TRUE(ws);
    const std::string p = "?product_type=workspace";
    auto head = post("workspace/headrevision" + p, " ");
    EXPECT_EQ(head["errno"], 0);
    EXPECT_GE(head["head_revision"].get<std::int64_t>(), ws->revision);
    auto full = post("workspace/fullcheck" + p, " ");
    EXPECT_EQ(full["count"], 2) << "the folder w and its file";
    EXPECT_EQ(post("workspace/fingerprintcheck" + p, "fingerprint=" + full["fingerprint"].get<std::string>())["match"], 1);
    EXPECT_EQ(post("workspace/fingerprintcheck" + p, "fingerprint=00")["match"], 0);
    EXPECT_EQ(post("workspace/diffrevision" + p, "revision=0")["entries"].size(), 2u);
    auto links = post("api/download" + p, "fidlist=[" + std::to_string(ws->fs_id) + "]");
    ASSERT_EQ(links["dlink"].size(), 1u);
    EXPECT_EQ(client.get(links["dlink"][0]["dlink"].get<std::string>()).body, "a");
    EXPECT_EQ(post("workspace/fileversion" + p, "path=" + kernel_encode("/_zdx_.workspace/w/a.txt"))["list"][0]["md5"], ws->md5);
    EXPECT_EQ(post("workspace/flowinfoquery" + p, " ")["flow"]["used"], 1);
    EXPECT_EQ(post("workspace/userquery" + p, " ")["user"]["uk"], 1001);
    EXPECT_EQ(post("workspace/behaviorlist?product=workspace&tmstoken=" + tmuss, " ")["errno"], 0);
    struct Refusal {
        const char* name;
        std::string target;
        std::string body;
        int error;
    } refusals[] = {
        {"no product", "workspace/headrevision", " ", 2},
        {"wrong token", "workspace/behaviorlist?product=workspace&tmstoken=other", " ", -6},
        {"version of a file outside", "workspace/fileversion" + p, "path=" + kernel_encode("/elsewhere.txt"), -9},
        {"diff without a revision", "workspace/diffrevision" + p, " ", 2},
        {"batch download without ids", "api/download" + p, "fidlist=x", 2},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(post(r.target, r.body)["errno"], r.error);
    }
}

}  // namespace
