// Colour kernel: transparent within `similarity` of the key in RGB, opaque from similarity +
// smoothness on.
vec4 rurezovColorKey(vec4 s, vec3 key, vec4 p) {
    vec4 u = KERNEL_unpremultiply(s);
    float dist = distance(u.rgb, key);
    u.a = u.a * clamp((dist - p.x) / p.y, 0.0, 1.0) * p.z;
    return KERNEL_premultiply(u);
}
