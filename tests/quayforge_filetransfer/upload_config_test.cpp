#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "base/util/rc4_cipher.h"
#include "quayforge/filetransfer/taskconfig/file_upload_config.h"
#include "tests/base_runtime/runtime_fixture.h"
#include "tests/quayforge_filetransfer/manager_fixture.h"

using namespace filetransfer;

namespace {

const char* const kKey = "春风化雨时";

std::shared_ptr<filetransfer_test::MemorySettings>& store() {
    static std::shared_ptr<filetransfer_test::MemorySettings> slot;
    return slot;
}

base::util::SettingStores stores() {
    base::util::SettingStores out;
    out.app = store();
    return out;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class UploadConfigTest : public runtime_test::AgentFixture {
protected:
    void SetUp() override {
        AgentFixture::SetUp();
        store() = std::make_shared<filetransfer_test::MemorySettings>();
        store()->set_string("application", "file_upload_config_key", kKey);
        base::util::set_setting_store_source(&stores);
        _file = _sandbox.file("movie.mkv");
        _record = _sandbox.file(".movie.mkv.tolmeralirra.uploading.cfg");
        _plain = _file + ".tolmeralirra.uploading.cfg";
    }
    void TearDown() override {
        base::util::set_setting_store_source(nullptr);
        store().reset();
        AgentFixture::TearDown();
    }
    void write_record(const std::string& xml, const std::string& path) {
        std::ofstream(path, std::ios::binary) << base::util::rc4_crypt(xml, kKey);
    }
    static std::string xml_with(const std::string& sizes, const std::string& blocks) {
        return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<UploadFile ver=\"0.1\">" + sizes +
               "<FileLastModifyTime>1</FileLastModifyTime><FileCreationTime>2</FileCreationTime>"
               "<FileTotalMd5>m</FileTotalMd5><File256KSliceMd5>s</File256KSliceMd5><FileTotalCrc32>c</FileTotalCrc32>" +
               blocks + "<FileUploadId>u</FileUploadId><BlockSize>4</BlockSize><BreakResume>true</BreakResume>"
                        "<SliceSize>2</SliceSize></UploadFile>";
    }

    std::string _file, _record, _plain;
};

}  // namespace

TEST_F(UploadConfigTest, TheKeyIsAShippedDefault) {
    const std::string defaults = read_file(CUMBREL_DEFAULTS_XML);
    ASSERT_FALSE(defaults.empty());
    EXPECT_NE(defaults.find(std::string("file_upload_config_key=\"") + kKey + "\""), std::string::npos);
}

TEST_F(UploadConfigTest, RecordRoundTripUnderTheHiddenName) {
    FileUploadConfig fresh;
    ASSERT_EQ(fresh.load(_plain), 0) << "no record at all is a valid empty one";
    fresh.set_version(FileUploadConfig::STR_VERSION_VAL);
    fresh.set_size(100);
    fresh.set_trans_size(40);
    fresh.set_upload_id("up-1");
    fresh.set_block_list({{"b1", "c1", 60, 40, {"s1", "s2", "s3"}}, {"b2", "", 40, 0, {}}});
    ASSERT_EQ(fresh.save(), 0);
    EXPECT_FALSE(boost::filesystem::exists(_plain));
    ASSERT_TRUE(boost::filesystem::exists(_record));
    const std::string xml = base::util::rc4_crypt(read_file(_record), kKey);
    EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>", 0), 0u);
    EXPECT_NE(xml.find("<BlockMd5 size=\"60\" transSize=\"40\" crc32=\"c1\" SliceMd5=\"s1;s2;s3\">b1</BlockMd5>"),
              std::string::npos)
        << xml;

    FileUploadConfig again;
    ASSERT_EQ(again.load(_plain), 0);
    int64_t trans = 0;
    ASSERT_EQ(again.get_trans_size(trans), 0);
    EXPECT_EQ(trans, 40);
    std::list<BlockListItem> blocks;
    ASSERT_EQ(again.get_block_list(blocks), 0);
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks.back().slice_md5_list, std::list<std::string>{""}) << "an empty list reads back as one empty text";
    EXPECT_EQ(again.get_version(), "0.1");
}

TEST_F(UploadConfigTest, APlainNameRecordIsReadOnceAndHidden) {
    write_record(xml_with("<FileSize>9</FileSize><FileTransSize>3</FileTransSize>",
                          "<FileBlockList><BlockMd5 SliceMd5=\"\">x</BlockMd5></FileBlockList>"),
                 _plain);
    FileUploadConfig config;
    ASSERT_EQ(config.load(_plain), 0);
    EXPECT_FALSE(boost::filesystem::exists(_plain));
    EXPECT_TRUE(boost::filesystem::exists(_record));
    std::list<BlockListItem> blocks;
    config.get_block_list(blocks);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks.front().size, 0) << "missing attributes read as 0 and empty";
    EXPECT_EQ(blocks.front().crc32, "");

    std::ofstream(_record, std::ios::trunc);
    FileUploadConfig empty;
    EXPECT_EQ(empty.load(_plain), 0) << "a zero-length record is valid with its initial values";
    int32_t slice = 0;
    empty.get_slice_size(slice);
    EXPECT_EQ(slice, 4194304);
}

TEST_F(UploadConfigTest, BadRecordsAreRefusedAndLeftAlone) {
    const struct {
        const char* rule;
        std::string xml;
    } cases[] = {
        {"no block list (as an empty list is saved)",
         xml_with("<FileSize>9</FileSize><FileTransSize>3</FileTransSize>", "")},
        {"a block without SliceMd5",
         xml_with("<FileSize>9</FileSize><FileTransSize>3</FileTransSize>",
                  "<FileBlockList><BlockMd5 size=\"1\">x</BlockMd5></FileBlockList>")},
        {"more sent than the file holds",
         xml_with("<FileSize>9</FileSize><FileTransSize>10</FileTransSize>",
                  "<FileBlockList><BlockMd5 SliceMd5=\"\">x</BlockMd5></FileBlockList>")},
        {"a negative size",
         xml_with("<FileSize>-9</FileSize><FileTransSize>0</FileTransSize>",
                  "<FileBlockList><BlockMd5 SliceMd5=\"\">x</BlockMd5></FileBlockList>")},
        {"a block sent beyond its size",
         xml_with("<FileSize>9</FileSize><FileTransSize>3</FileTransSize>",
                  "<FileBlockList><BlockMd5 size=\"2\" transSize=\"5\" SliceMd5=\"\">x</BlockMd5></FileBlockList>")},
        {"a size that is no number",
         xml_with("<FileSize>9x</FileSize><FileTransSize>3</FileTransSize>",
                  "<FileBlockList><BlockMd5 SliceMd5=\"\">x</BlockMd5></FileBlockList>")},
        {"not XML", "garbage <<"},
        {"nested far too deep", std::string(5000, '<').replace(0, 5000, [] {
             std::string deep;
             for (int i = 0; i < 2000; ++i) deep += "<a>";
             return deep;
         }())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        write_record(c.xml, _record);
        const std::string before = read_file(_record);
        FileUploadConfig config;
        EXPECT_EQ(config.load(_plain), 1);
        EXPECT_FALSE(config.is_valid());
        int64_t size = 0;
        EXPECT_EQ(config.get_size(size), 1);
        EXPECT_EQ(config.save(), 1);
        EXPECT_EQ(read_file(_record), before) << "nothing written";
    }
}
