#include <gtest/gtest.h>

#include <QCoreApplication>

#include "imageviewer/vantle/util/image_edit.h"
#include "imageviewer/vantle/util/image_util.h"
#include "imageviewer/vantle/util/sarrowin/image_coder_sdk.h"
#include "tools/testkit/sandbox.h"

// Laid out without a Frameworks folder: neither outside library can be loaded.
namespace {

TEST(WithoutLibraries, CodecAnswersUnbound) {
    auto coder = util::ImageCoder::instance();
    EXPECT_FALSE(coder->isBound());
    testkit::Sandbox box;
    box.write("a.jpg", "not looked at");
    const auto image = util::ImageUtil::getThumbnail(QString::fromStdString(box.file("a.jpg")), 10, 10);
    EXPECT_FALSE(image->ok);
    EXPECT_EQ(image->errorCode, 720001);
    std::vector<char> rgba(4 * 4 * 4), out;
    EXPECT_EQ(coder->img_code_rgba_to_jpg(rgba, 4, 4, out), 720001);
    EXPECT_EQ(coder->img_code_export_by_rgba(rgba, rgba, 4, 4, box.file("b.jpg")), 720001);
    EXPECT_EQ(coder->img_code_data_to_png(rgba, 4, 4, out, 24), 720001);
    std::string json;
    EXPECT_EQ(coder->img_code_get_exif_info(box.file("a.jpg"), json), 720001);
    EXPECT_TRUE(out.empty());
}

TEST(WithoutLibraries, EditingAnswersUnavailable) {
    auto edit = util::ImageEdit::instance();
    EXPECT_FALSE(edit->isInitialized());
    EXPECT_EQ(edit->initialize(""), 1);
    EXPECT_EQ(edit->get_base_operation(), nullptr);
    EXPECT_EQ(edit->setBaseImage(nullptr), 1);
    EXPECT_EQ(edit->get_category_list(), "");
    EXPECT_FALSE(edit->is_support());
    EXPECT_EQ(edit->get_element_primary_categories(), nullptr);
    EditImage picture{};
    int64_t job = 0;
    EXPECT_EQ(edit->excute_rm_watermark(&job, &picture, [](int64_t, int32_t, EditImage*) {}), 1);
    EXPECT_EQ(edit->imageEditSetCommonParam("{}"), 1);
    edit->uninitialize();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
