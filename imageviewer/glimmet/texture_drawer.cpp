#include "imageviewer/glimmet/texture_drawer.h"

#include <QtDebug>

namespace render {

namespace {

#include "imageviewer/glimmet/texture_shaders.inc"

// Top-left, bottom-left, top-right, bottom-right; y points down (the vertex shader turns it).
std::array<float, 16> g_quad = {-1, 1, 0, 1, -1, -1, 0, 0, 1, 1, 1, 1, 1, -1, 1, 0};

}  // namespace

const std::array<float, 16>& TextureDrawer::vertices() { return g_quad; }
const char* TextureDrawer::vertexShaderSource() { return kVertexShader; }
const char* TextureDrawer::fragmentShaderSource() { return kFragmentShader; }

TextureDrawer::TextureDrawer() {
    initializeOpenGLFunctions();
    m_program = std::make_unique<Program>();
    m_program->intialize(kVertexShader, kFragmentShader);
    glGenVertexArrays(1, &m_vertexArray);
    glGenBuffers(1, &m_vertexBuffer);
    glBindVertexArray(m_vertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, m_vertexBuffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof(float) * g_quad.size(), g_quad.data(), GL_STATIC_DRAW);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 16, reinterpret_cast<const void*>(0));
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 16, reinterpret_cast<const void*>(8));
    glEnableVertexAttribArray(1);
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

TextureDrawer::~TextureDrawer() {
    glDeleteBuffers(1, &m_vertexBuffer);
    glDeleteVertexArrays(1, &m_vertexArray);
    m_program.reset();
}

void TextureDrawer::setCanvasFlip(bool flipX, bool flipY) {
    m_flipX = flipX ? -1.0f : 1.0f;
    m_flipY = flipY ? -1.0f : 1.0f;
}

void TextureDrawer::updatePoint(const QRect& source, const QRectF& target,
                                const QSize& textureSize, const QSize& canvasSize) {
    if (!target.isNull()) {
        const double W = canvasSize.width();
        const double H = canvasSize.height();
        const float left = float(target.x() / W * 2 - 1);
        const float top = float(target.y() / H * 2 - 1);
        const float right = float((target.x() + target.width()) / W * 2 - 1);
        const float bottom = float((target.y() + target.height()) / H * 2 - 1);
        const float pos[8] = {left, top, left, bottom, right, top, right, bottom};
        for (int i = 0; i < 4; ++i) {
            g_quad[i * 4] = pos[i * 2];
            g_quad[i * 4 + 1] = pos[i * 2 + 1];
        }
    }
    float uv[8] = {0, 1, 0, 0, 1, 1, 1, 0};
    // A texture without size has no part to pick: the whole texture is used.
    if (!source.isNull() && textureSize.width() > 0 && textureSize.height() > 0) {
        const float tw = float(textureSize.width());
        const float th = float(textureSize.height());
        const float uLeft = float(source.left()) / tw;
        const float uRight = float(source.right() + 1) / tw;
        const float vTop = 1.0f - float(source.top()) / th;
        const float vBottom = 1.0f - float(source.bottom() + 1) / th;
        const float picked[8] = {uLeft, vTop, uLeft, vBottom, uRight, vTop, uRight, vBottom};
        std::copy(picked, picked + 8, uv);
    }
    for (int i = 0; i < 4; ++i) {
        g_quad[i * 4 + 2] = uv[i * 2];
        g_quad[i * 4 + 3] = uv[i * 2 + 1];
    }
    glBindBuffer(GL_ARRAY_BUFFER, m_vertexBuffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof(float) * g_quad.size(), g_quad.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void TextureDrawer::draw(GLuint textureId, const QRect& source, const QRectF& target,
                         const QSize& textureSize, const QSize& canvasSize, TextureType mode) {
    if (canvasSize.width() < 1 || canvasSize.height() < 1) {
        return;
    }
    updatePoint(source, target, textureSize, canvasSize);
    m_program->use();
    m_program->uniform2f("canvasFlip", m_flipX, m_flipY);
    m_program->uniform1i("FaceFrame", mode == FaceFrame ? 1 : 0);
    m_program->uniform1i("NonPenetrating", mode == NonPenetrating ? 1 : 0);
    glActiveTexture(GL_TEXTURE0);
    GLenum error = glGetError();
    if (error != GL_NO_ERROR) {
        qInfo().noquote() << QStringLiteral("TextureDrawer::draw before bind gl error: %1").arg(error);
    }
    glBindTexture(GL_TEXTURE_2D, textureId);
    error = glGetError();
    if (error != GL_NO_ERROR) {
        qInfo().noquote() << QStringLiteral("TextureDrawer::draw after bind gl error: %1").arg(error);
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glGenerateMipmap(GL_TEXTURE_2D);
    m_program->uniform1i("sTexture", 0);
    const auto quad = [this] {
        glBindVertexArray(m_vertexArray);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        glBindVertexArray(0);
    };
    if (mode == NonPenetrating) {
        glClearColor(0.1725f, 0.1725f, 0.1725f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_BLEND);
        quad();
    } else if (mode == FaceFrame) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        quad();
        glDisable(GL_BLEND);
    } else {
        quad();
    }
    glFinish();
}

}  // namespace render
