#include "base/transfer_file_storage.h"

#include <unistd.h>

#include <string>
#include <vector>

#include <boost/property_tree/ptree.hpp>
#include <gtest/gtest.h>

#include "base/util/ptree_json.h"
#include "tools/testkit/sandbox.h"

namespace {

using boost::property_tree::ptree;

class TransferFileStorageTest : public ::testing::Test {
protected:
    void SetUp() override { base::TransferFileStorage::set_service_temp_folder(_sandbox.file("service")); }
    void TearDown() override { base::TransferFileStorage::set_service_temp_folder(""); }
    std::string request(const std::string& name, const std::string& xml) {
        return _sandbox.write("service/" + name, xml);
    }

    testkit::Sandbox _sandbox{"request"};
    base::TransferFileStorage _storage;
};

TEST_F(TransferFileStorageTest, UploadListTakesItemsWithAPathAndTheFirstTargetAndKey) {
    struct Case {
        const char* name;
        std::string xml;
        BrowserCode expected;
        std::vector<std::string> files;
        std::string target;
        std::string key;
        int type;
    };
    const Case cases[] = {
        {"items without path are skipped",
         "<upload uploadType=\"3\"><uploaditem target=\"/t0\" ak=\"k0\"/><uploaditem path=\"/a\"/>"
         "<!-- note --><other path=\"/x\"/><uploaditem path=\"/b\" target=\"/t2\" ak=\"k2\"/></upload>",
         0, {"/a", "/b"}, "/t2", "k2", 3},
        {"no upload type", "<upload><uploaditem path=\"/a\" target=\"/t\"/></upload>", 0, {"/a"}, "/t", "", 0},
        {"an upload type that is not a number", "<upload uploadType=\"x2\"/>", 0, {}, "", "", 0},
        {"another root", "<download/>", 1, {}, "", "", 0},
        {"not XML", "<upload><uploaditem", 1, {}, "", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> files;
        std::string target, key;
        base::EAppUploadType type = static_cast<base::EAppUploadType>(-5);
        EXPECT_EQ(c.expected, _storage.load_upload_file_list(request("upload.data", c.xml), files, target, key, type));
        EXPECT_EQ(c.files, files);
        EXPECT_EQ(c.target, target);
        EXPECT_EQ(c.key, key);
        if (c.expected == 0) {
            EXPECT_EQ(c.type, static_cast<int>(type));
        }
    }
}

TEST_F(TransferFileStorageTest, DownloadItemsCarryAllTenKeysAndTheLastShareItemWins) {
    const std::string xml =
        "<download><downloaditem/>"
        "<shareitem shareUrl=\"https://s/1\"/>"
        "<downloaditem downloadType=\" 2 \" localPath=\"/l\" serverPath=\"/s\" isDir=\"TRUE\" link=\"u\" md5=\"m\" "
        "context=\"c\" resourceType=\"x\" isEnum=\"true\" size=\"5000000000\"/>"
        "<shareitem/></download>";
    std::vector<ptree> items;
    std::string share = "before";
    ASSERT_EQ(0, _storage.load_download_file_list(request("download.data", xml), items, share));
    EXPECT_EQ("", share) << "a later share item without its attribute wins";
    ASSERT_EQ(2u, items.size());
    EXPECT_EQ("{\"download_type\":\"0\",\"local_path\":\"\",\"server_path\":\"\",\"is_dir\":\"false\",\"link\":\"\","
              "\"md5\":\"\",\"context\":\"\",\"resource_type\":\"0\",\"is_enum\":\"false\",\"size\":\"0\"}\n",
              base::util::convert_ptree_to_string(items[0]));
    EXPECT_EQ(2, items[1].get<int>("download_type"));
    EXPECT_EQ("/l", items[1].get<std::string>("local_path"));
    EXPECT_EQ("/s", items[1].get<std::string>("server_path"));
    EXPECT_TRUE(items[1].get<bool>("is_dir"));
    EXPECT_EQ(0, items[1].get<int>("resource_type"));
    EXPECT_FALSE(items[1].get<bool>("is_enum")) << "only TRUE in capitals is true";
    EXPECT_EQ(5000000000LL, items[1].get<long long>("size"));
}

TEST_F(TransferFileStorageTest, WebUploadHandsBackTheFileListText) {
    std::string list;
    EXPECT_EQ(0, _storage.load_web_upload_file_list(
                     request("web.data", "<webupload><filelist>[{\"a\": 1}]\n</filelist></webupload>"), list));
    EXPECT_EQ("[{\"a\": 1}]\n", list);
    list = "x";
    EXPECT_EQ(0, _storage.load_web_upload_file_list(request("web2.data", "<webupload/>"), list));
    EXPECT_EQ("", list);
    EXPECT_EQ(1, _storage.load_web_upload_file_list("", list));
}

// A web page's list nested thousands deep used to exhaust the kernel's stack while it read it.
TEST_F(TransferFileStorageTest, RequestsNestedTooDeeplyAreMalformed) {
    std::string deep = "<download>";
    for (int i = 0; i < 200000; ++i) deep += "<downloaditem>";
    for (int i = 0; i < 200000; ++i) deep += "</downloaditem>";
    deep += "</download>";
    std::vector<ptree> items;
    std::string share, list;
    EXPECT_EQ(1, _storage.load_download_file_list(request("deep.data", deep), items, share));
    EXPECT_TRUE(items.empty());
    EXPECT_EQ(1, _storage.load_web_upload_file_list(request("deep_web.data", "<webupload>" + deep + "</webupload>"), list));
}

TEST_F(TransferFileStorageTest, OnlyFilesInsideTheServicesFolderAreRead) {
    const std::string upload = "<upload><uploaditem path=\"/etc/passwd\"/></upload>";
    const std::string outside = _sandbox.write("elsewhere/upload.data", upload);
    const std::string inside = request("upload.data", upload);
    const std::string link = _sandbox.file("service/link.data");
    ASSERT_EQ(0, ::symlink(outside.c_str(), link.c_str()));
    struct Case {
        const char* name;
        std::string path;
        BrowserCode expected;
    };
    const Case cases[] = {
        {"inside", inside, 0},
        {"outside", outside, 1},
        {"climbing out with ..", _sandbox.file("service/../elsewhere/upload.data"), 1},
        {"a link inside that points outside", link, 1},
        {"missing", _sandbox.file("service/none.data"), 1},
        {"empty", "", 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> files;
        std::string target, key, share, list;
        base::EAppUploadType type{};
        // A file read is gone: each reader gets the request file anew.
        auto again = [&] { return c.expected == 0 ? request("upload.data", upload) : c.path; };
        EXPECT_EQ(c.expected, _storage.load_upload_file_list(again(), files, target, key, type));
        EXPECT_EQ(c.expected == 0 ? 1u : 0u, files.size());
        std::vector<ptree> items;
        EXPECT_EQ(c.expected == 0 ? 1 : c.expected, _storage.load_download_file_list(again(), items, share))
            << "an upload file has no download root";
        EXPECT_EQ(c.expected == 7 ? 1 : c.expected, _storage.load_web_upload_file_list(again(), list));
    }
    EXPECT_EQ(::access(outside.c_str(), F_OK), 0) << "a file it refused to read is never removed";
}

}  // namespace
