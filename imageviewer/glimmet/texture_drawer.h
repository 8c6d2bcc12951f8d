#pragma once

#include <QOpenGLExtraFunctions>
#include <QRect>
#include <QRectF>
#include <QSize>

#include <array>
#include <memory>

#include "imageviewer/glimmet/glimmet_export.h"
#include "imageviewer/glimmet/program.h"

namespace render {

// How draw composes the texture: as it is, as a face frame (nearly transparent texels
// discarded, blended over what is drawn), or opaque over the viewer's grey.
enum TextureType : int32_t { Plain = 0, FaceFrame = 1, NonPenetrating = 2 };

// Draws a texture, or a part of it, into a rectangle of the canvas with its own shaders.
// Made, used and destroyed with the canvas's context current. The quad's vertices are one
// array for the process: contexts on several threads are not supported.
class GLIMMET_EXPORT TextureDrawer : protected QOpenGLExtraFunctions {
public:
    TextureDrawer();
    ~TextureDrawer();
    TextureDrawer(const TextureDrawer&) = delete;
    TextureDrawer& operator=(const TextureDrawer&) = delete;

    void draw(GLuint textureId, const QRect& source, const QRectF& target, const QSize& textureSize,
              const QSize& canvasSize, TextureType mode);
    void updatePoint(const QRect& source, const QRectF& target, const QSize& textureSize,
                     const QSize& canvasSize);
    void setCanvasFlip(bool flipX, bool flipY);

    // The shared quad: 4 vertices of position x, y and texture u, v.
    static const std::array<float, 16>& vertices();
    static const char* vertexShaderSource();
    static const char* fragmentShaderSource();

private:
    std::unique_ptr<Program> m_program;
    GLuint m_vertexBuffer = 0;
    GLuint m_vertexArray = 0;
    float m_flipX = 1.0f;
    float m_flipY = 1.0f;
};

}  // namespace render
