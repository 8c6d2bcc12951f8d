#include <regex>
#include <string>

#include <boost/make_shared.hpp>
#include <boost/property_tree/ptree.hpp>
#include <gtest/gtest.h>

#include "quayforge/filetransfer/taskcmd/bt_file_download_cmd.h"
#include "quayforge/filetransfer/taskcmd/remote_self_file_download_cmd.h"
#include "quayforge/filetransfer/taskcmd/share_file_download_cmd.h"
#include "tests/quayforge_filetransfer/task_builders.h"

using namespace filetransfer;
using namespace filetransfer_test;

namespace {

boost::shared_ptr<ShareFileDownloadCmd> share(const std::string& context, const std::string& url) {
    return boost::make_shared<ShareFileDownloadCmd>(1, false, "/S/A.txt", "/L/A.txt", "u", 1, 2, "m", "/S/A.txt",
                                                    "", context, url);
}

boost::shared_ptr<BtFileDownloadCmd> torrent(uint32_t id, const std::string& hash, int index) {
    return boost::make_shared<BtFileDownloadCmd>(id, index, hash, "/L/t.bin", "u", 5, 16, "");
}

}  // namespace

TEST(TaskCmdTest, NewTaskStartsWaitingWithAVersion4TransferId) {
    auto task = download(1, "f");
    EXPECT_EQ(task->get_status(), FILE_TRANS_TASK_WAITING);
    EXPECT_EQ(task->get_priority(), 0u);
    EXPECT_EQ(task->get_last_error(), 0);
    EXPECT_EQ(task->get_rate(), 0);
    EXPECT_FALSE(task->get_is_calc());
    const std::regex v4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    EXPECT_TRUE(std::regex_match(task->get_trans_id(), v4)) << task->get_trans_id();
    EXPECT_NE(task->get_trans_id(), download(2, "g")->get_trans_id());
    // A directory keeps the id it is given.
    auto dir = boost::make_shared<CompositeCmd>(3, true, "", "", 0, 1, "/a", "b", "given-id", "0");
    EXPECT_EQ(dir->get_trans_id(), "given-id");
}

TEST(TaskCmdTest, KeysFoldOnlyAsciiLettersAndKeepTheShareContext) {
    auto upper = boost::make_shared<FileUploadCmd>(1, false, "/Apps/ÄB.txt", "/Home/X", "/Apps", 1, 0, 1, 0, "/Home/X",
                                                   "", "", "CiD");
    auto lower = boost::make_shared<FileUploadCmd>(2, false, "/apps/ÄB.txt", "/home/x", "/apps", 1, 0, 1, 0, "/home/x",
                                                   "", "", "cid");
    auto other = boost::make_shared<FileUploadCmd>(3, false, "/apps/äb.txt", "/home/x", "/apps", 1, 0, 1, 0, "/home/x",
                                                   "", "", "cid");
    EXPECT_EQ(upper->get_cmd_key(), lower->get_cmd_key());
    EXPECT_EQ(upper->get_cmd_key(), "/apps/Äb.txt|/home/x|cid");
    EXPECT_NE(other->get_cmd_key(), lower->get_cmd_key()) << "non-ASCII letters compare as they are";
    EXPECT_EQ(share("CtX-9", "")->get_cmd_key(), "/s/a.txt|/l/a.txt|0|CtX-9");
    EXPECT_EQ(torrent(1, "ABCDEF", 7)->get_cmd_key(), "abcdef|7");
    // Later path changes leave the key alone.
    upper->set_local_path("/elsewhere");
    EXPECT_EQ(upper->get_cmd_key(), lower->get_cmd_key());
}

TEST(TaskCmdTest, UploadTargetFolderLosesOneTrailingSlash) {
    const struct {
        const char* rule;
        const char* given;
        const char* stored;
    } cases[] = {
        {"the root stays", "/", "/"},
        {"one trailing slash goes", "/apps/", "/apps"},
        {"of two only one goes", "/apps//", "/apps/"},
        {"no slash is unchanged", "/apps", "/apps"},
        {"empty stays empty", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        EXPECT_EQ(upload(1, "/l", "/l", c.given)->get_target_path(), c.stored);
    }
}

TEST(TaskCmdTest, DownloadTargetFolderAndPlayWhileDownloading) {
    const struct {
        const char* rule;
        const char* root;
        const char* server;
        const char* local;
        const char* target;
    } cases[] = {
        {"the folder standing for the root", "/a", "/a/b/c.txt", "/Users/u/Downloads/a/b/c.txt",
         "/Users/u/Downloads/a"},
        {"root as long as the server path", "/a/b", "/a/b", "/x/b", "/x/b"},
        {"root longer than the server path", "/a/b/c", "/a/b", "/x/b", "/x/b"},
        {"local path shorter than the tail", "/a", "/a/very/long/tail", "/x", "/x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        FileDownloadCmd task(1, false, c.server, c.local, "", 1, 1, "", c.root, "", "0", -1);
        EXPECT_EQ(task.get_target_path(), c.target);
    }
    const struct {
        const char* rule;
        boost::shared_ptr<FileDownloadCmd> task;
        bool playable;
    } playing[] = {
        {"own files", download(1, "f", 1), true},
        {"sync", download(1, "f", 4), false},
        {"pushed", boost::make_shared<RemoteSelfFileDownloadCmd>(1, false, "/s", "/l", "", 1, 8, "", "/s", "", 5),
         false},
        {"torrent", torrent(1, "h", 0), false},
        {"share without query", share("c", "https://share.tolmeracumbrel.com/s/1"), false},
        {"share ending in ?", share("c", "https://share.tolmeracumbrel.com/s/1?"), false},
        {"share with query", share("c", "https://share.tolmeracumbrel.com/s/1?pwd=x"), true},
    };
    for (const auto& c : playing) {
        SCOPED_TRACE(c.rule);
        EXPECT_EQ(c.task->get_can_download_playing(), c.playable);
    }
}

TEST(TaskCmdTest, ChildRuleAndOrder) {
    EXPECT_FALSE(torrent(1, "h", 0)->is_child_cmd());
    EXPECT_TRUE(upload(1, "/sel/a.txt", "/sel", "/apps")->is_child_cmd());
    EXPECT_FALSE(upload(1, "/sel", "/sel", "/apps")->is_child_cmd());
    EXPECT_TRUE(download(1, "f", 1, 1, "/root")->is_child_cmd());
    EXPECT_FALSE(download(1, "f")->is_child_cmd());

    const struct {
        const char* rule;
        uint32_t priority_a, id_a, priority_b, id_b;
        bool a_first;
    } cases[] = {
        {"higher priority first", 5, 9, 0, 1, true},
        {"all bits set counts as -1", 0xffffffffu, 1, 0, 9, false},
        {"equal priority, smaller id first", 3, 2, 3, 7, true},
        {"ids compare unsigned", 0, 0x80000000u, 0, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        auto a = download(c.id_a, "a");
        auto b = download(c.id_b, "b");
        a->set_priority(c.priority_a);
        b->set_priority(c.priority_b);
        EXPECT_EQ(*a < *b, c.a_first);
        EXPECT_EQ(*b < *a, !c.a_first);
    }
}

TEST(TaskCmdTest, HostObjectsCarryTheirKeysAsStrings) {
    boost::property_tree::ptree up, down, bt;
    auto u = upload(4, "/sel/a.txt", "/sel", "/apps/");
    auto d = download(5, "b.txt");
    d->set_extend_info("{\"cowork_id\":\"77\"}");
    auto t = torrent(6, "HASH", 2);
    t->set_risk_level(3);
    ASSERT_EQ(u->convert_to_json(up), 0);
    ASSERT_EQ(d->convert_to_json(down), 0);
    ASSERT_EQ(t->convert_to_json(bt), 0);
    EXPECT_EQ(up.size(), 19u);
    EXPECT_EQ(down.size(), 23u);
    EXPECT_EQ(bt.size(), 26u);
    EXPECT_EQ(up.get<std::string>("name"), "x") << "upload name from the server path";
    EXPECT_EQ(down.get<std::string>("name"), "b.txt") << "download name from the local path";
    EXPECT_EQ(down.get<std::string>("cowork_id"), "77");
    EXPECT_EQ(down.get<std::string>("show_download_playing"), "true");
    EXPECT_EQ(down.get<std::string>("is_dir"), "0");
    EXPECT_EQ(down.get<std::string>("server_id"), "-1");
    EXPECT_EQ(bt.get<std::string>("torrent_hash"), "HASH");
    EXPECT_EQ(bt.get<std::string>("risk_level"), "3");
    EXPECT_EQ(bt.get<std::string>("torrent_index"), "2");
    // Every key is an ASCII lower-case word.
    for (const auto& child : bt) {
        EXPECT_TRUE(std::regex_match(child.first, std::regex("[a-z0-9_]+"))) << child.first;
    }
}

TEST(TaskCmdTest, CoworkIdIsEmptyForMissingOrBadExtendInfo) {
    const struct {
        const char* rule;
        const char* extend;
        const char* id;
    } cases[] = {
        {"empty", "", ""},
        {"not JSON", "{cowork", ""},
        {"no key", "{\"x\":\"1\"}", ""},
        {"present", "{\"cowork_id\":\"abc\"}", "abc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        auto d = download(1, "f");
        d->set_extend_info(c.extend);
        EXPECT_EQ(d->get_cowork_id(), c.id);
    }
}
