#pragma once
/// GLSL ES helpers every generated picture program starts with: transfer curves, premultiplication,
/// texture leaves and the rounded-rectangle coverage. The CPU renderer mirrors each formula.

namespace divezuz::image_detail {

extern const char* const kShaderPrelude;

} // namespace divezuz::image_detail
