#include "imageviewer/glimmet/gl_texture.h"

namespace render {

GLTexture::GLTexture(const std::shared_ptr<util::Image>& image) {
    initializeOpenGLFunctions();
    glGenTextures(1, &m_textureId);
    upload(image);
}

GLTexture::~GLTexture() {
    if (m_textureId != 0 && m_ownsTexture) {
        glDeleteTextures(1, &m_textureId);
        m_textureId = 0;
    }
}

void GLTexture::updateTexture(const std::shared_ptr<util::Image>& image) { upload(image); }

void GLTexture::upload(const std::shared_ptr<util::Image>& image) {
    if (!image) {
        return;  // nothing to show: the texture keeps what it had
    }
    m_width = image->width;
    m_height = image->height;
    m_sourceWidth = image->sourceWidth;
    m_sourceHeight = image->sourceHeight;
    glBindTexture(GL_TEXTURE_2D, m_textureId);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    const size_t needed = size_t(image->width) * size_t(image->height) * 4;
    const bool enough = image->width > 0 && image->height > 0 && image->pixels.size() >= needed;
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, enough ? image->width : 0, enough ? image->height : 0,
                 0, GL_RGBA, GL_UNSIGNED_BYTE, enough ? image->pixels.data() : nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
}

}  // namespace render
