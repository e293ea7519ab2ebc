// Colour kernel: gamma first, then one affine matrix holding saturation, hue, brightness and
// contrast.
vec4 rurezovColorCorrection(vec4 s, float gammaExp, vec4 r0, vec4 r1, vec4 r2, float opacity) {
    vec4 u = KERNEL_unpremultiply(s);
    vec3 v = pow(max(u.rgb, vec3(0.0)), vec3(gammaExp));
    vec3 o = vec3(dot(r0.xyz, v) + r0.w, dot(r1.xyz, v) + r1.w, dot(r2.xyz, v) + r2.w);
    u.rgb = clamp(o, 0.0, 1.0);
    u.a = clamp(u.a * opacity, 0.0, 1.0);
    return KERNEL_premultiply(u);
}
