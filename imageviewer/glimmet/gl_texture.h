#pragma once

#include <QOpenGLFunctions>

#include <memory>

#include "imageviewer/glimmet/glimmet_export.h"
#include "imageviewer/vantle/util/sarrowin/image.h"

namespace render {

// A 2D texture filled from a decoded picture's RGBA rows. Made, used and destroyed with the
// canvas's context current.
class GLIMMET_EXPORT GLTexture : protected QOpenGLFunctions {
public:
    explicit GLTexture(const std::shared_ptr<util::Image>& image);
    virtual ~GLTexture();
    GLTexture(const GLTexture&) = delete;
    GLTexture& operator=(const GLTexture&) = delete;

    void updateTexture(const std::shared_ptr<util::Image>& image);
    void setTextureId(GLuint id) { m_textureId = id; }

    GLuint textureId() const { return m_textureId; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    int sourceWidth() const { return m_sourceWidth; }
    int sourceHeight() const { return m_sourceHeight; }

private:
    void upload(const std::shared_ptr<util::Image>& image);

    GLuint m_textureId = 0;
    int m_width = 0;
    int m_height = 0;
    int m_sourceWidth = 0;
    int m_sourceHeight = 0;
    bool m_ownsTexture = true;
};

}  // namespace render
