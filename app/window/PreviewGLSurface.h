#pragma once
/// The GPU face of a preview view: the newest frame's planes as textures, NV12 turned into RGB in a
/// shader (BT.709 or BT.601 video range, as the buffer says) or BGRA drawn as it is, aspect-fit on black.

#include "platform/image/PixelBuffer.h"

#include <QOpenGLBuffer>
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>
#include <QOpenGLVertexArrayObject>
#include <QOpenGLWidget>

namespace divezuz::window {

class PreviewView;

class PreviewGLSurface : public QOpenGLWidget, protected QOpenGLFunctions {
    Q_OBJECT
public:
    explicit PreviewGLSurface(PreviewView& view);
    ~PreviewGLSurface() override;

    /// The frame to draw next (null: nothing); main thread.
    void setFrame(PixelBufferRef frame);

protected:
    void initializeGL() override;
    void paintGL() override;

private:
    void upload();
    void release();

    PreviewView& view_;
    PixelBufferRef frame_;
    bool fresh_ = false;
    bool usable_ = false;
    QOpenGLShaderProgram nv12_;
    QOpenGLShaderProgram bgra_;
    QOpenGLBuffer quad_{QOpenGLBuffer::VertexBuffer};
    QOpenGLVertexArrayObject vao_;
    GLuint textures_[2] = {0, 0};
};

} // namespace divezuz::window
