/*
 * Compiles a fragment shader, links it with one built-in vertex stage and wraps the result in a
 * GpuProgram that owns the GL name. When a stage does not compile or the link fails, the result is
 * null, the driver's text is in the log, and what was created up to then is deleted. An OpenGL ES
 * context must be current for all of it, the destructor included.
 */
#include "platform/image/GpuProgram.h"

#include <GLES3/gl3.h>

namespace divezuz {

namespace {

// One triangle that covers the whole viewport; the fragment stage works from gl_FragCoord only.
constexpr const char* kVertexShader = R"(#version 300 es
void main() {
    vec2 corner = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
}
)";

GLuint compile(GLenum stage, const char* source, std::string& log) {
    GLuint shader = glCreateShader(stage);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        GLint length = 0;
        glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
        std::string text(std::size_t(length > 0 ? length : 1), '\0');
        glGetShaderInfoLog(shader, length, nullptr, text.data());
        // GL counts the terminating zero in the length; going through c_str drops it, so the log
        // ends with its text.
        log = text.c_str();
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

} // namespace

GpuProgram::GpuProgram(unsigned name, int uniformCount, int samplerCount) : name_(name) {
    // A uniform that the GLSL compiler removed as unused gets location -1 but keeps its place, so
    // index i stays the number in the name.
    for (int i = 0; i < uniformCount; ++i)
        uniforms_.push_back(glGetUniformLocation(name, ("u" + std::to_string(i)).c_str()));
    for (int i = 0; i < samplerCount; ++i)
        samplers_.push_back(glGetUniformLocation(name, ("t" + std::to_string(i)).c_str()));
}

GpuProgram::~GpuProgram() {
    glDeleteProgram(name_);
}

std::unique_ptr<GpuProgram> buildProgram(const std::string& fragmentSource, int uniformCount,
                                         int samplerCount, std::string& log) {
    GLuint vertex = compile(GL_VERTEX_SHADER, kVertexShader, log);
    if (!vertex) return nullptr;
    GLuint fragment = compile(GL_FRAGMENT_SHADER, fragmentSource.c_str(), log);
    if (!fragment) {
        glDeleteShader(vertex);
        return nullptr;
    }
    GLuint program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    glLinkProgram(program);
    // The program keeps its attached shaders alive; deleting them here only means that they go
    // away together with it.
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        GLint length = 0;
        glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
        std::string text(std::size_t(length > 0 ? length : 1), '\0');
        glGetProgramInfoLog(program, length, nullptr, text.data());
        log = text.c_str();
        glDeleteProgram(program);
        return nullptr;
    }
    return std::make_unique<GpuProgram>(program, uniformCount, samplerCount);
}

} // namespace divezuz
