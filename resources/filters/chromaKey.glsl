// General kernel: the chroma distance is smoothed over a small weighted box, so taps reach one
// pixel away (the chain grants two).
vec4 rurezovChromaKey(vec2 d, vec2 key, vec4 p) {
    vec4 c = src0(d);
    float taps = distance(KERNEL_chroma(src0(d - vec2(1.0, 0.5))), key) +
                 distance(KERNEL_chroma(src0(d + vec2(1.0, 0.5))), key) +
                 distance(KERNEL_chroma(src0(d - vec2(0.5, -1.0))), key) +
                 distance(KERNEL_chroma(src0(d + vec2(0.5, -1.0))), key);
    float dist = (2.0 * taps + distance(KERNEL_chroma(c), key)) / 9.0;
    float alpha = smoothstep(p.x, p.x + p.y, dist);
    float spill = pow(clamp((dist - p.x) / p.z, 0.0, 1.0), 1.5);
    vec4 u = KERNEL_unpremultiply(c);
    float grey = KERNEL_luma709(u.rgb);
    u.rgb = mix(vec3(grey), u.rgb, spill);
    u.a = u.a * alpha * p.w;
    return KERNEL_premultiply(u);
}
