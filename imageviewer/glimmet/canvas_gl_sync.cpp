#include "imageviewer/glimmet/canvas_gl_sync.h"

#include <QOpenGLContext>
#include <QSurfaceFormat>

namespace render {

CanvasGLSync::CanvasGLSync(QWidget* parent) : QOpenGLWidget(parent, Qt::WindowFlags()) {
    setFocusPolicy(Qt::ClickFocus);
}

CanvasGLSync::~CanvasGLSync() = default;

void CanvasGLSync::initializeGL() {
    initializeOpenGLFunctions();
    context()->setFormat(QSurfaceFormat::defaultFormat());
}

void CanvasGLSync::paintGL() {
    GLuint fbo = defaultFramebufferObject();
    if (fbo == 0) {
        fbo = context()->defaultFramebufferObject();
    }
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    const float grey = 44.0f / 255.0f;
    glClearColor(grey, grey, grey, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_BLEND);
    renderToScreen();
}

void CanvasGLSync::renderToScreen() {}

}  // namespace render
