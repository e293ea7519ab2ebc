/*
 * Draws the newest preview frame with OpenGL. setFrame stores the frame and marks it fresh; the
 * next paintGL uploads its planes, draws a quad with the program for its pixel format and tells
 * the view it was painted. Repaints of the same frame reuse the textures. If initializeGL finds
 * the context unfit or a shader fails to build, it asks the view to go over to its CPU path, and
 * until then paintGL only clears to black.
 */
#include "app/window/PreviewGLSurface.h"

#include "app/window/PreviewView.h"

#include <QMatrix3x3>
#include <QOpenGLContext>

#include <memory>

namespace divezuz::window {

namespace {

const char* vertexShader = R"(
attribute vec2 position;
attribute vec2 texcoord;
varying vec2 uv;
void main() {
    uv = texcoord;
    gl_Position = vec4(position, 0.0, 1.0);
}
)";

// Subtracting 16/255 puts video black at 0, and 0.5 centres Cb and Cr on 0, so the matrix needs no
// constant term. The clamp catches codes outside the nominal video range.
const char* nv12Shader = R"(
uniform sampler2D luma;
uniform sampler2D chroma;
uniform mat3 matrix;
varying vec2 uv;
void main() {
    vec3 ycc = vec3(texture2D(luma, uv).r, texture2D(chroma, uv).rg) - vec3(16.0 / 255.0, 0.5, 0.5);
    gl_FragColor = vec4(clamp(matrix * ycc, 0.0, 1.0), 1.0);
}
)";

const char* bgraShader = R"(
uniform sampler2D image;
varying vec2 uv;
void main() {
    gl_FragColor = texture2D(image, uv);
}
)";

/// Video-range Y'CbCr (after the offsets) to R'G'B': the matrix's coefficients with the range
/// stretch folded in. Columns are Y', Cb, Cr.
QMatrix3x3 yccToRGB(YCbCrMatrix matrix) {
    double kr = matrix == YCbCrMatrix::itu601 ? 0.299 : 0.2126;
    double kb = matrix == YCbCrMatrix::itu601 ? 0.114 : 0.0722;
    // The three luma weights sum to 1, so green's follows from the others: 1 - 0.299 - 0.114 =
    // 0.587 for BT.601.
    double kg = 1 - kr - kb;
    double y = 255.0 / 219.0;
    double c = 255.0 / 224.0;
    // Listed row by row, as QMatrix3x3 expects: red, green, blue. BT.601 gives about 1.164 for Y'
    // in each row, 1.596 for Cr in red, -0.392 and -0.813 for Cb and Cr in green, and 2.017 for Cb
    // in blue. White, Y' code 235, comes to 219/255 × 255/219 = 1.
    float values[9] = {
        float(y),
        0.0f,
        float(c * 2 * (1 - kr)),
        float(y),
        float(-c * 2 * (1 - kb) * kb / kg),
        float(-c * 2 * (1 - kr) * kr / kg),
        float(y),
        float(c * 2 * (1 - kb)),
        0.0f,
    };
    return QMatrix3x3(values);
}

/// Position (x, y) and texture coordinate (u, v) of a quad over the whole viewport; the frame's first
/// row is its top.
const float quadVertices[] = {
    -1, -1, 0, 1, //
    1,  -1, 1, 1, //
    -1, 1,  0, 0, //
    1,  1,  1, 0, //
};

} // namespace

PreviewGLSurface::PreviewGLSurface(PreviewView& view) : QOpenGLWidget(&view), view_(view) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setGeometry(view.rect());
}

PreviewGLSurface::~PreviewGLSurface() {
    // A surface that never got a context has nothing to free. Otherwise the context must be
    // current before release can delete GL objects.
    if (isValid()) {
        makeCurrent();
        release();
        doneCurrent();
    }
}

// Only the reference is stored here; the upload waits for paintGL, where the context is current.
// Two calls before a paint leave just the later frame to draw.
void PreviewGLSurface::setFrame(PixelBufferRef frame) {
    frame_ = std::move(frame);
    fresh_ = true;
    update();
}

void PreviewGLSurface::release() {
    if (textures_[0] != 0) {
        glDeleteTextures(2, textures_);
        textures_[0] = textures_[1] = 0;
    }
    quad_.destroy();
    vao_.destroy();
}

void PreviewGLSurface::initializeGL() {
    initializeOpenGLFunctions();
    QOpenGLContext* gl = context();
    // Single- and two-channel textures came with OpenGL 3.0; older contexts draw on the CPU path.
    bool hasRG = gl->format().version() >= qMakePair(3, 0) || gl->hasExtension("GL_ARB_texture_rg");
    usable_ = !gl->isOpenGLES() && hasRG;
    // The && chain short-circuits, so after the first failure no further shader is compiled or
    // linked.
    usable_ = usable_ && nv12_.addShaderFromSourceCode(QOpenGLShader::Vertex, vertexShader) &&
              nv12_.addShaderFromSourceCode(QOpenGLShader::Fragment, nv12Shader) && nv12_.link();
    usable_ = usable_ && bgra_.addShaderFromSourceCode(QOpenGLShader::Vertex, vertexShader) &&
              bgra_.addShaderFromSourceCode(QOpenGLShader::Fragment, bgraShader) && bgra_.link();
    if (!usable_) {
        // Queued, because the view gives up this surface in that call while initializeGL is still
        // running on it.
        QMetaObject::invokeMethod(&view_, &PreviewView::fallBackToCPU, Qt::QueuedConnection);
        return;
    }
    glGenTextures(2, textures_);
    for (GLuint texture : textures_) {
        glBindTexture(GL_TEXTURE_2D, texture);
        // The default minifying filter wants mipmaps; with none uploaded the texture would be
        // incomplete and would not sample the picture.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    vao_.create();
    quad_.create();
    quad_.bind();
    quad_.allocate(quadVertices, sizeof(quadVertices));
    quad_.release();
}

void PreviewGLSurface::upload() {
    const PixelBuffer& frame = *frame_;
    // With the default alignment of 4, GL would round a 1922-byte row up to 1924 and the picture
    // would slant.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (frame.format() == PixelFormat::bgra) {
        glBindTexture(GL_TEXTURE_2D, textures_[0]);
        // GL counts row length in pixels, not bytes: a 7680-byte BGRA row is 1920 pixels. This
        // lets it step over padding at the end of each row.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(frame.bytesPerRow(0) / 4));
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, frame.width(), frame.height(), 0, GL_BGRA, GL_UNSIGNED_BYTE,
                     frame.baseAddress(0));
    } else {
        glBindTexture(GL_TEXTURE_2D, textures_[0]);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(frame.bytesPerRow(0)));
        glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, frame.width(), frame.height(), 0, GL_RED, GL_UNSIGNED_BYTE,
                     frame.baseAddress(0));
        glBindTexture(GL_TEXTURE_2D, textures_[1]);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(frame.bytesPerRow(1) / 2));
        // Chroma has half the luma width, rounded up so that an odd last column keeps its sample:
        // 1921 gives 961.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RG8, (frame.width() + 1) / 2, frame.planeHeight(1), 0, GL_RG,
                     GL_UNSIGNED_BYTE, frame.baseAddress(1));
    }
    // The setting stays with the context, so later uploads would inherit this frame's row length.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

void PreviewGLSurface::paintGL() {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // A fresh frame is reported even when nothing can be drawn, so the sink does not wait for a
    // paint that will not come.
    if (!usable_ || !frame_) {
        if (fresh_) {
            fresh_ = false;
            view_.framePainted();
        }
        return;
    }
    if (fresh_) {
        upload();
    }
    // Aspect-fit in device pixels; the letterbox stays black.
    double ratio = devicePixelRatioF();
    QSizeF room(width() * ratio, height() * ratio);
    // A 1920 × 1080 frame in 800 × 600 device pixels becomes 800 × 450, with 75 black rows above
    // and below.
    QSizeF fitted = QSizeF(frame_->width(), frame_->height()).scaled(room, Qt::KeepAspectRatio);
    glViewport(static_cast<GLint>((room.width() - fitted.width()) / 2),
               static_cast<GLint>((room.height() - fitted.height()) / 2),
               static_cast<GLsizei>(fitted.width()), static_cast<GLsizei>(fitted.height()));

    bool nv12 = frame_->format() != PixelFormat::bgra;
    QOpenGLShaderProgram& program = nv12 ? nv12_ : bgra_;
    program.bind();
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, textures_[0]);
    if (nv12) {
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, textures_[1]);
        program.setUniformValue("luma", 0);
        program.setUniformValue("chroma", 1);
        program.setUniformValue("matrix", yccToRGB(frame_->attachments.matrix));
        glDisable(GL_BLEND);
    } else {
        program.setUniformValue("image", 0);
        // Premultiplied: what shows through a transparent pixel is the black behind it.
        glEnable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    }
    QOpenGLVertexArrayObject::Binder bound(&vao_);
    quad_.bind();
    // Looked up by name for each draw, since the two programs may place the attributes at
    // different locations.
    int position = program.attributeLocation("position");
    int texcoord = program.attributeLocation("texcoord");
    program.enableAttributeArray(position);
    program.enableAttributeArray(texcoord);
    // Each vertex is four floats, 16 bytes: position at offset 0 and texture coordinate at offset
    // 8.
    program.setAttributeBuffer(position, GL_FLOAT, 0, 2, 4 * sizeof(float));
    program.setAttributeBuffer(texcoord, GL_FLOAT, 2 * sizeof(float), 2, 4 * sizeof(float));
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    program.disableAttributeArray(position);
    program.disableAttributeArray(texcoord);
    quad_.release();
    program.release();
    glActiveTexture(GL_TEXTURE0);
    glDisable(GL_BLEND);
    if (fresh_) {
        fresh_ = false;
        view_.framePainted();
    }
}

} // namespace divezuz::window
