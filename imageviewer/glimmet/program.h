#pragma once

#include <QOpenGLFunctions>

#include "imageviewer/glimmet/glimmet_export.h"

namespace render {

// A linked vertex and fragment shader pair with a few uniform setters.
class GLIMMET_EXPORT Program : protected QOpenGLFunctions {
public:
    Program() = default;
    virtual ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    void intialize(const char* vertexSource, const char* fragmentSource);
    void use();
    void uniform1i(const char* name, int value);
    void uniform2f(const char* name, float x, float y);
    GLuint id() const { return m_id; }

private:
    GLuint m_id = 0;
};

}  // namespace render
