#include "platform/image/ShaderPrelude.h"

namespace divezuz::image_detail {

const char* const kShaderPrelude = R"(#version 300 es
precision highp float;
precision highp int;
precision highp sampler2D;
precision highp sampler3D;
out vec4 fragColor;

vec3 srgbToLinear(vec3 c) {
    vec3 m = abs(c);
    vec3 l = mix(pow((m + 0.055) / 1.055, vec3(2.4)), m / 12.92, vec3(lessThanEqual(m, vec3(0.04045))));
    return sign(c) * l;
}
vec3 linearToSrgb(vec3 c) {
    vec3 m = abs(c);
    vec3 e = mix(1.055 * pow(m, vec3(1.0 / 2.4)) - 0.055, m * 12.92, vec3(lessThanEqual(m, vec3(0.0031308))));
    return sign(c) * e;
}
// For 0…1 only: within a quarter of an 8-bit step of the exact curve, with square roots in place of pow.
vec3 linearToSrgbFast(vec3 c) {
    vec3 s1 = sqrt(c), s2 = sqrt(s1), s3 = sqrt(s2);
    vec3 e = 0.662002687 * s1 + 0.684122060 * s2 - 0.323583601 * s3 - 0.0225411470 * c;
    return mix(e, c * 12.92, vec3(lessThanEqual(c, vec3(0.0031308))));
}
vec4 unpremultiply(vec4 c) { return c.a > 0.0 ? vec4(c.rgb / c.a, c.a) : vec4(0.0); }
vec4 premultiply(vec4 c) { return vec4(c.rgb * c.a, c.a); }
// Encoded premultiplied bytes -> working space (linear, premultiplied).
vec4 decodePremultiplied(vec4 c) {
    if (c.a <= 0.0) return vec4(0.0);
    return vec4(srgbToLinear(min(c.rgb / c.a, vec3(1.0))) * c.a, c.a);
}
bool inBox(vec2 p, vec4 b) { return p.x >= b.x && p.y >= b.y && p.x < b.z && p.y < b.w; }
// b: x0, y0, x1, y1 of the texture in picture space; m: scale and offset from p to texture coordinates.
vec4 leaf(sampler2D t, vec4 b, vec4 m, vec2 p) {
    if (!inBox(p, b)) return vec4(0.0);
    return texture(t, p * m.xy + m.zw);
}
float roundedCoverage(vec2 p, vec4 b, float radius) {
    vec2 halfSize = (b.zw - b.xy) * 0.5;
    float r = clamp(radius, 0.0, min(halfSize.x, halfSize.y));
    vec2 q = abs(p - (b.xy + halfSize)) - halfSize + r;
    float d = length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - r;
    return clamp(0.5 - d, 0.0, 1.0);
}
)";

} // namespace divezuz::image_detail
