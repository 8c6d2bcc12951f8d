#include "imageviewer/glimmet/program.h"

#include <QByteArray>
#include <QtDebug>

namespace render {

namespace {

QByteArray shaderLog(QOpenGLFunctions* gl, GLuint shader) {
    GLint length = 0;
    gl->glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    QByteArray log(qMax(length, 1), '\0');
    gl->glGetShaderInfoLog(shader, log.size(), nullptr, log.data());
    return log;
}

GLuint compile(QOpenGLFunctions* gl, GLenum type, const char* source, const char* prefix) {
    const GLuint shader = gl->glCreateShader(type);
    gl->glShaderSource(shader, 1, &source, nullptr);
    gl->glCompileShader(shader);
    GLint ok = 0;
    gl->glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        qInfo().noquote() << QByteArray(prefix) + shaderLog(gl, shader);
    }
    return shader;
}

}  // namespace

Program::~Program() {
    if (m_id != 0) {
        glDeleteProgram(m_id);
    }
}

void Program::intialize(const char* vertexSource, const char* fragmentSource) {
    initializeOpenGLFunctions();
    const GLuint vertex = compile(this, GL_VERTEX_SHADER, vertexSource,
                                  "ERROR::SHADER::VERTEX::COMPILATION_FAILED: ");
    const GLuint fragment = compile(this, GL_FRAGMENT_SHADER, fragmentSource,
                                    "ERROR::SHADER::FRAGMENT::COMPILATION_FAILED: ");
    m_id = glCreateProgram();
    glAttachShader(m_id, vertex);
    glAttachShader(m_id, fragment);
    glLinkProgram(m_id);
    glUseProgram(m_id);
    GLint ok = 0;
    glGetProgramiv(m_id, GL_LINK_STATUS, &ok);
    if (!ok) {
        GLint length = 0;
        glGetProgramiv(m_id, GL_INFO_LOG_LENGTH, &length);
        QByteArray log(qMax(length, 1), '\0');
        glGetProgramInfoLog(m_id, log.size(), nullptr, log.data());
        qInfo().noquote() << QByteArray("ERROR::SHADER::PROGRAM::LINKING_FAILED: ") + log;
    }
}

void Program::use() { glUseProgram(m_id); }

void Program::uniform1i(const char* name, int value) {
    glUniform1i(glGetUniformLocation(m_id, name), value);
}

void Program::uniform2f(const char* name, float x, float y) {
    glUniform2f(glGetUniformLocation(m_id, name), x, y);
}

}  // namespace render
