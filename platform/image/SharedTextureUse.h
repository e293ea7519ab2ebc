#pragma once
/// The shared GL textures this process has made and not yet deleted, counted with the bytes they
/// hold, so that tests and the soak bench can see pictures' GPU copies come and go.

#include <cstddef>
#include <cstdint>

namespace divezuz {

struct SharedTextureUse {
    std::size_t live = 0;   ///< made and not yet deleted
    std::size_t bytes = 0;  ///< what the live ones hold
    std::uint64_t made = 0; ///< made since the process started
};

SharedTextureUse sharedTextureUse();

namespace image_detail {

/// A texture of the shared group was made, holding `bytes`.
void noteSharedTextureMade(unsigned texture, std::size_t bytes);
/// Textures of the shared group were deleted; names never noted are passed over.
void noteSharedTexturesDeleted(const unsigned* textures, std::size_t count);

} // namespace image_detail

} // namespace divezuz
