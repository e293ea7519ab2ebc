// Helpers shared by the filter kernels. Each kernel gets its own copy with KERNEL_ replaced by the
// kernel's name, so kernels fused into one shader program never define a helper twice.
vec4 KERNEL_unpremultiply(vec4 c) {
    return c.a > 0.00001 ? vec4(c.rgb / c.a, c.a) : vec4(0.0);
}
vec4 KERNEL_premultiply(vec4 c) {
    return vec4(c.rgb * c.a, c.a);
}
float KERNEL_luma709(vec3 c) {
    return dot(c, vec3(0.2126, 0.7152, 0.0722));
}
// BT.709 limited-range Cb and Cr of a premultiplied pixel.
vec2 KERNEL_chroma(vec4 p) {
    vec3 c = KERNEL_unpremultiply(p).rgb;
    return vec2(dot(c, vec3(-0.100644, -0.338572, 0.439216)) + 0.501961,
                dot(c, vec3(0.439216, -0.398942, -0.040274)) + 0.501961);
}
