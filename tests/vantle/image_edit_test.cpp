#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <atomic>
#include <mutex>

#include "imageviewer/vantle/util/image_edit.h"
#include "tools/testkit/wait_until.h"

using util::ImageEdit;

namespace {

std::mutex g_logMutex;
QStringList g_log;

void capture(QtMsgType, const QMessageLogContext&, const QString& msg) {
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_log << msg;
}

// An RGB picture whose rows are padded to 4-byte boundaries with 0xEE bytes.
struct PaddedPicture {
    std::vector<uint8_t> bytes;
    EditImage image;
    PaddedPicture(int width, int height) {
        const int stride = (width * 3 + 3) / 4 * 4;
        bytes.assign(size_t(stride) * height, 0xEE);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width * 3; ++x) bytes[size_t(y) * stride + x] = uint8_t(10 * y + x);
        }
        image = EditImage{bytes.data(), width, height, 3, stride};
    }
    uint8_t at(int x, int y, int c) const { return bytes[size_t(y) * image.stride + x * 3 + c]; }
};

uint8_t resultAt(const EditImage* r, int x, int y, int c) {
    return r->data[size_t(y) * r->stride + size_t(x) * r->channels + c];
}

TEST(ImageEdit, InitialisesAndHandsOverTheNetworkParameters) {
    qInstallMessageHandler(capture);
    auto edit = ImageEdit::instance();
    qInstallMessageHandler(nullptr);
    ASSERT_TRUE(edit->isInitialized());
    const QString json = ImageEdit::networkParamJson();
    EXPECT_FALSE(json.contains(' '));
    const QJsonObject params = QJsonDocument::fromJson(json.toUtf8()).object();
    EXPECT_EQ(params.size(), 2);
    EXPECT_TRUE(params.value("ca_path").toString().endsWith("/cacert.pem"));
    EXPECT_FALSE(params.value("ca_path").toString().contains("/MacOS"));
    EXPECT_TRUE(params.value("root_domain").isString());
    std::lock_guard<std::mutex> lock(g_logMutex);
    EXPECT_TRUE(g_log.contains("[Level 0] common param: " + json)) << g_log.join("\n").toStdString();
}

TEST(ImageEdit, FilterReadsRowsByTheirStride) {
    auto edit = ImageEdit::instance();
    PaddedPicture picture(3, 4);  // 9 bytes a row, 12 with padding
    ASSERT_EQ(edit->set_special_image(&picture.image), 0);
    ASSERT_EQ(edit->apply_filters("invert"), 0);
    EditImage* result = nullptr;
    ASSERT_EQ(edit->execute_special(&result), 0);
    ASSERT_NE(result, nullptr);
    ASSERT_EQ(result->width, 3);
    ASSERT_EQ(result->height, 4);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 3; ++x) {
            SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
            EXPECT_EQ(resultAt(result, x, y, 0), 255 - picture.at(x, y, 0));
            EXPECT_EQ(resultAt(result, x, y, 2), 255 - picture.at(x, y, 2));
        }
    }
    EXPECT_EQ(edit->apply_filters("no-such-filter"), 3);  // the library's own code
    EXPECT_NE(edit->get_category_list().find("classic"), std::string::npos);
    EXPECT_EQ(edit->get_sub_category_list(0), "[\"grey\",\"invert\"]");
    EXPECT_EQ(edit->getBaseSupportedFunctions().size(), 4u);
}

TEST(ImageEdit, RequiredArgumentsAnswerSixBeforeTheLibrary) {
    auto edit = ImageEdit::instance();
    PaddedPicture picture(2, 2);
    int64_t job = 0;
    auto jobDone = [](int64_t, int32_t, EditImage*) {};
    EditImage* result = nullptr;
    struct Case {
        const char* name;
        int32_t code;
    };
    const Case cases[] = {
        {"special picture", edit->set_special_image(nullptr)},
        {"special result", edit->execute_special(nullptr)},
        {"filter key", edit->apply_filters(nullptr)},
        {"beauty picture", edit->set_image(nullptr)},
        {"beauty key", edit->execute(nullptr, [](EditImage*, int32_t) {})},
        {"beauty result", edit->execute_sync("smooth", nullptr)},
        {"erase: second picture", edit->excute_earse_bg(&job, &picture.image, nullptr, jobDone)},
        {"erase: job id", edit->excute_earse_bg(nullptr, &picture.image, &picture.image, jobDone)},
        {"background: callback", edit->excute_get_background(&job, &picture.image, nullptr)},
        {"render: text", edit->excute_rander_background(&picture.image, 0, nullptr, &result)},
        {"watermark: picture", edit->excute_rm_watermark(&job, nullptr, jobDone)},
        {"repair: callback", edit->excute_img_repair(&job, &picture.image, nullptr)},
        {"recognition: job id", edit->ocr_image("x", true, false, nullptr, [](int64_t, int32_t, const char*) {})},
        {"element picture", edit->set_element_image(nullptr)},
        {"element key", edit->execute_element_sync(nullptr, &result)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.code, 6);
    }
    EXPECT_EQ(edit->get_secondary_categories(nullptr), "");
    EXPECT_EQ(edit->get_element_secondary_categories(nullptr), nullptr);  // passed on
    EXPECT_STREQ(edit->get_element_secondary_categories("frames"), "[\"border\"]");
}

TEST(ImageEdit, JobsReportThroughTheirCallbacks) {
    auto edit = ImageEdit::instance();
    // Dark picture with a white mark in the middle.
    std::vector<uint8_t> bytes(16 * 16 * 4, 0);
    for (size_t i = 3; i < bytes.size(); i += 4) bytes[i] = 255;
    for (int y = 6; y < 10; ++y)
        for (int x = 6; x < 10; ++x)
            for (int c = 0; c < 3; ++c) bytes[(size_t(y) * 16 + x) * 4 + c] = 255;
    EditImage picture{bytes.data(), 16, 16, 4, 64};
    std::atomic<int> finished{0};
    std::atomic<int64_t> reported{-1};
    std::atomic<int> centre{-1};
    auto done = [&](int64_t id, int32_t code, EditImage* result) {
        reported = id;
        if (code == 0 && result) centre = resultAt(result, 8, 8, 0);
        ++finished;
    };
    // No job-id address: the library is still called (only picture and callback are checked).
    ASSERT_EQ(edit->excute_rm_watermark(nullptr, &picture, done), 0);
    ASSERT_TRUE(testkit::wait_until([&] { return finished == 1; }));
    EXPECT_LT(centre.load(), 200);  // the mark is painted over
    int64_t job = 0;
    ASSERT_EQ(edit->excute_img_repair(&job, &picture, done), 0);
    ASSERT_TRUE(testkit::wait_until([&] { return finished == 2; }));
    EXPECT_EQ(reported.load(), job);
    EXPECT_EQ(edit->cancel_img_repair(987654321), 3);  // unknown job: the library's code
    EXPECT_EQ(edit->cancel_rm_watermark(-1), 3);

    std::atomic<bool> text{false};
    ASSERT_EQ(edit->ocr_image("scan", true, false, &job, [&](int64_t id, int32_t code, const char* t) {
        text = id == job && code == 0 && std::string(t).find("\"request\":\"scan\"") != std::string::npos;
    }), 0);
    ASSERT_TRUE(testkit::wait_until([&] { return text.load(); }));

    EditImage* rendered = nullptr;
    std::vector<uint8_t> clear(4 * 4 * 4, 0);
    EditImage transparent{clear.data(), 4, 4, 4, 16};
    ASSERT_EQ(edit->excute_rander_background(&transparent, 0, "#00FF00", &rendered), 0);
    EXPECT_EQ(resultAt(rendered, 1, 1, 1), 255);
    EXPECT_EQ(resultAt(rendered, 1, 1, 0), 0);

    ASSERT_EQ(edit->set_element_image(&picture), 0);
    EditImage* framed = nullptr;
    ASSERT_EQ(edit->execute_element_sync("border", &framed), 0);
    EXPECT_EQ(resultAt(framed, 0, 5, 0), 255);
    EXPECT_TRUE(edit->is_support());
    EXPECT_TRUE(edit->is_support_upload_image_path());
    EXPECT_TRUE(edit->is_support_earse_bg());
    ASSERT_EQ(edit->set_image(&picture), 0);
    EditImage* smooth = nullptr;
    EXPECT_EQ(edit->execute_sync("smooth", &smooth), 0);
    EXPECT_NE(smooth, nullptr);
}

TEST(ImageEdit, UninitializeUnloadsOnce) {
    auto edit = ImageEdit::instance();
    ASSERT_TRUE(edit->isInitialized());
    edit->uninitialize();
    EXPECT_FALSE(edit->isInitialized());
    edit->uninitialize();  // nothing left to do
    EXPECT_EQ(edit->get_base_operation(), nullptr);
    EXPECT_EQ(edit->setBaseImage(nullptr), 1);
    EXPECT_EQ(edit->imageEditSetCommonParam("{}"), 1);
    EXPECT_FALSE(edit->is_support_upload_image_path());
}

}  // namespace
