#include "platform/image/Texture.h"

#include "platform/image/GpuDevice.h"
#include "platform/image/ImageRecipe.h"
#include "platform/image/ImageRenderer.h"
#include "platform/image/SharedTextureUse.h"

#include <GLES3/gl3.h>

namespace divezuz {

using namespace image_detail;

namespace {
constexpr int kMaxSide = 16384;

std::size_t rgbaBytes(int width, int height) {
    return std::size_t(width) * std::size_t(height) * 4;
}
} // namespace

std::shared_ptr<Texture> Texture::fromBitmap(const BitmapRef& bitmap) {
    if (!bitmap || bitmap->width <= 0 || bitmap->height <= 0 || bitmap->width > kMaxSide ||
        bitmap->height > kMaxSide)
        return nullptr;
    unsigned name = gpuUploadTexture(*bitmap);
    if (name == 0) return nullptr;
    noteSharedTextureMade(name, rgbaBytes(bitmap->width, bitmap->height));
    auto source = std::make_shared<TextureSource>();
    source->texture = name;
    source->width = bitmap->width;
    source->height = bitmap->height;
    source->topDown = true;
    source->cpuCopy = bitmap;
    source->owned = true;
    return std::make_shared<Texture>(source);
}

std::shared_ptr<Texture> Texture::make(int width, int height) {
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return nullptr;
    if (!GpuThread::current()) return nullptr;
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, width, height);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glFinish();
    noteSharedTextureMade(name, rgbaBytes(width, height));
    auto source = std::make_shared<TextureSource>();
    source->texture = name;
    source->width = width;
    source->height = height;
    // Contexts render rows top first (see the output pass), like uploaded bitmaps.
    source->topDown = true;
    source->owned = true;
    return std::make_shared<Texture>(source);
}

int Texture::width() const {
    return source_->width;
}
int Texture::height() const {
    return source_->height;
}
unsigned Texture::name() const {
    return source_->texture;
}

} // namespace divezuz
