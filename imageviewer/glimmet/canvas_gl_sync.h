#pragma once

#include <QOpenGLFunctions>
#include <QOpenGLWidget>

#include "imageviewer/glimmet/glimmet_export.h"

namespace render {

// The preview's OpenGL surface: clears to the viewer's dark grey and lets a subclass draw in
// renderToScreen. All drawing runs on the widget's thread with its context current.
class GLIMMET_EXPORT CanvasGLSync : public QOpenGLWidget, protected QOpenGLFunctions {
    Q_OBJECT
public:
    explicit CanvasGLSync(QWidget* parent = nullptr);
    ~CanvasGLSync() override;

protected:
    void initializeGL() override;
    void paintGL() override;
    virtual void renderToScreen();
};

}  // namespace render
