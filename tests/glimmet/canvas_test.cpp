#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include <cstring>
#include <functional>
#include <memory>

#include "imageviewer/glimmet/canvas_gl_sync.h"
#include "imageviewer/glimmet/gl_texture.h"
#include "imageviewer/glimmet/texture_drawer.h"
#include "tools/testkit/wait_until.h"

using render::GLTexture;
using render::TextureDrawer;

namespace {

// A 16 x 16 picture in quadrants: red top-left, green top-right, blue bottom-left, and the
// bottom-right quadrant as given (white by default).
std::shared_ptr<util::Image> quadrants(QRgb bottomRight = qRgba(255, 255, 255, 255)) {
    auto image = std::make_shared<util::Image>();
    image->width = image->height = 16;
    image->sourceWidth = 1600;
    image->sourceHeight = 1200;
    image->ok = true;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            QRgb c = y < 8 ? (x < 8 ? qRgba(255, 0, 0, 255) : qRgba(0, 255, 0, 255))
                           : (x < 8 ? qRgba(0, 0, 255, 255) : bottomRight);
            image->pixels.insert(image->pixels.end(), {char(qRed(c)), char(qGreen(c)),
                                                      char(qBlue(c)), char(qAlpha(c))});
        }
    }
    return image;
}

// A canvas whose renderToScreen runs what the test gives it.
class TestCanvas : public render::CanvasGLSync {
public:
    std::function<void(TestCanvas&)> render;
    void renderToScreen() override {
        if (render) render(*this);
    }
    using QOpenGLFunctions::glClear;
    using QOpenGLFunctions::glClearColor;
    using QOpenGLFunctions::glIsTexture;
};

class Canvas : public ::testing::Test {
protected:
    void SetUp() override {
        canvas = std::make_unique<TestCanvas>();
        canvas->resize(64, 64);
        canvas->show();
        ASSERT_TRUE(testkit::wait_until([&] {
            QApplication::processEvents();
            return canvas->isValid();
        }));
    }
    void TearDown() override {
        canvas->makeCurrent();
        texture.reset();
        drawer.reset();
        canvas->doneCurrent();
    }
    QImage frame(std::function<void(TestCanvas&)> render) {
        canvas->render = std::move(render);
        return canvas->grabFramebuffer().convertToFormat(QImage::Format_RGBA8888);
    }
    void ensure(const std::shared_ptr<util::Image>& image) {
        if (!drawer) drawer = std::make_unique<TextureDrawer>();
        if (!texture) texture = std::make_unique<GLTexture>(image);
        else texture->updateTexture(image);
    }
    QSize canvasSize() const { return canvas->size() * canvas->devicePixelRatioF(); }

    std::unique_ptr<TestCanvas> canvas;
    std::unique_ptr<TextureDrawer> drawer;
    std::unique_ptr<GLTexture> texture;
};

bool near(QRgb got, QRgb want, int tolerance = 3) {
    return std::abs(qRed(got) - qRed(want)) <= tolerance &&
           std::abs(qGreen(got) - qGreen(want)) <= tolerance &&
           std::abs(qBlue(got) - qBlue(want)) <= tolerance;
}

const QRgb kRed = qRgb(255, 0, 0), kGreen = qRgb(0, 255, 0), kBlue = qRgb(0, 0, 255),
           kWhite = qRgb(255, 255, 255), kGrey = qRgb(44, 44, 44);

TEST_F(Canvas, DrawsTheWholeTextureUprightAndMirrored) {
    struct Case {
        const char* name;
        bool flipX, flipY;
        QRgb topLeft, topRight, bottomLeft, bottomRight;
    };
    const Case cases[] = {
        {"upright", false, false, kRed, kGreen, kBlue, kWhite},
        {"mirrored left to right", true, false, kGreen, kRed, kWhite, kBlue},
        {"turned upside down", false, true, kBlue, kWhite, kRed, kGreen},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage shot = frame([&](TestCanvas& cv) {
            ensure(quadrants());
            drawer->setCanvasFlip(c.flipX, c.flipY);
            const QSize size = cv.size() * cv.devicePixelRatioF();
            drawer->draw(texture->textureId(), QRect(), QRectF(0, 0, size.width(), size.height()),
                         QSize(texture->width(), texture->height()), size, render::Plain);
        });
        EXPECT_TRUE(near(shot.pixel(8, 8), c.topLeft)) << std::hex << shot.pixel(8, 8);
        EXPECT_TRUE(near(shot.pixel(56, 8), c.topRight));
        EXPECT_TRUE(near(shot.pixel(8, 56), c.bottomLeft));
        EXPECT_TRUE(near(shot.pixel(56, 56), c.bottomRight));
    }
    EXPECT_EQ(texture->sourceWidth(), 1600);
}

TEST_F(Canvas, TargetAndSourceRectangles) {
    QImage shot = frame([&](TestCanvas&) {
        ensure(quadrants());
        drawer->draw(texture->textureId(), QRect(), QRectF(0, 0, 32, 32), QSize(16, 16),
                     canvasSize(), render::Plain);
    });
    EXPECT_TRUE(near(shot.pixel(4, 4), kRed));
    EXPECT_TRUE(near(shot.pixel(28, 28), kWhite));
    EXPECT_TRUE(near(shot.pixel(48, 48), kGrey));  // outside the target: the cleared canvas
    EXPECT_TRUE(near(shot.pixel(48, 8), kGrey));

    // Only the right column of quadrants, over the whole canvas.
    shot = frame([&](TestCanvas&) {
        ensure(quadrants());
        drawer->draw(texture->textureId(), QRect(8, 0, 8, 16), QRectF(0, 0, 64, 64), QSize(16, 16),
                     canvasSize(), render::Plain);
    });
    EXPECT_TRUE(near(shot.pixel(8, 8), kGreen));
    EXPECT_TRUE(near(shot.pixel(56, 56), kWhite));

    // No target: the positions of the call before stay.
    shot = frame([&](TestCanvas& cv) {
        ensure(quadrants());
        drawer->draw(texture->textureId(), QRect(), QRectF(0, 0, 32, 64), QSize(16, 16),
                     canvasSize(), render::Plain);
        cv.glClearColor(44 / 255.0f, 44 / 255.0f, 44 / 255.0f, 1.0f);
        cv.glClear(GL_COLOR_BUFFER_BIT);
        drawer->draw(texture->textureId(), QRect(), QRectF(), QSize(16, 16), canvasSize(),
                     render::Plain);
    });
    EXPECT_TRUE(near(shot.pixel(4, 4), kRed));
    EXPECT_TRUE(near(shot.pixel(48, 32), kGrey));
}

TEST_F(Canvas, TransparencyByMode) {
    const QRgb clear = qRgba(0, 0, 0, 0);
    struct Case {
        const char* name;
        render::TextureType mode;
        QRgb behindClear;  // what shows where the texture is transparent
    };
    const Case cases[] = {
        {"face frame shows what was drawn before", render::FaceFrame, kRed},
        {"non-penetrating shows grey", render::NonPenetrating, kGrey},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage shot = frame([&](TestCanvas&) {
            // First a red square over the whole canvas, then the mode's texture on top.
            auto red = std::make_shared<util::Image>();
            red->width = red->height = 2;
            red->pixels.assign(16, 0);
            for (int i = 0; i < 4; ++i) {
                red->pixels[i * 4] = char(255);
                red->pixels[i * 4 + 3] = char(255);
            }
            ensure(red);
            drawer->draw(texture->textureId(), QRect(), QRectF(0, 0, 64, 64), QSize(2, 2),
                         canvasSize(), render::Plain);
            texture->updateTexture(quadrants(clear));
            drawer->draw(texture->textureId(), QRect(), QRectF(0, 0, 64, 64), QSize(16, 16),
                         canvasSize(), c.mode);
        });
        EXPECT_TRUE(near(shot.pixel(56, 56), c.behindClear)) << std::hex << shot.pixel(56, 56);
        EXPECT_TRUE(near(shot.pixel(56, 8), kGreen));
        EXPECT_TRUE(near(shot.pixel(8, 56), kBlue));
    }
}

TEST_F(Canvas, ReplacedTextureIdIsDeletedWithTheTexture) {
    canvas->makeCurrent();
    auto* gl = canvas->context()->functions();
    GLuint other = 0;
    gl->glGenTextures(1, &other);
    gl->glBindTexture(GL_TEXTURE_2D, other);
    gl->glBindTexture(GL_TEXTURE_2D, 0);
    {
        GLTexture owned(quadrants());
        const GLuint first = owned.textureId();
        EXPECT_TRUE(gl->glIsTexture(first));
        owned.setTextureId(other);
        EXPECT_EQ(owned.textureId(), other);
        gl->glDeleteTextures(1, &first);
    }
    EXPECT_FALSE(gl->glIsTexture(other));
    canvas->doneCurrent();
}

TEST_F(Canvas, QuadVertexRules) {
    canvas->makeCurrent();
    ensure(quadrants());
    const auto& v = TextureDrawer::vertices();
    drawer->updatePoint(QRect(0, 0, 16, 16), QRectF(0, 0, 64, 64), QSize(16, 16), QSize(64, 64));
    const std::array<float, 16> whole = {-1, -1, 0, 1, -1, 1, 0, 0, 1, -1, 1, 1, 1, 1, 1, 0};
    EXPECT_EQ(v, whole);
    drawer->updatePoint(QRect(4, 8, 4, 8), QRectF(16, 32, 16, 16), QSize(16, 16), QSize(64, 64));
    const std::array<float, 16> part = {-0.5f, 0,     0.25f, 0.5f, -0.5f, 0.5f, 0.25f, 0,
                                        0,     0,     0.5f,  0.5f, 0,     0.5f, 0.5f,  0};
    EXPECT_EQ(v, part);
    // A source rectangle on a texture without size keeps the whole texture.
    drawer->updatePoint(QRect(1, 1, 2, 2), QRectF(), QSize(0, 0), QSize(64, 64));
    EXPECT_EQ(v[2], 0.0f);
    EXPECT_EQ(v[3], 1.0f);
    EXPECT_EQ(v[0], part[0]);
    canvas->doneCurrent();
    EXPECT_EQ(std::strlen(TextureDrawer::vertexShaderSource()), 395u);
    EXPECT_EQ(std::strlen(TextureDrawer::fragmentShaderSource()), 1212u);
}

}  // namespace
