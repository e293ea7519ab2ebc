// Colour kernel: modes 0 and 1 take alpha from the mask's alpha or brightness; 2 to 4 blend the
// tinted mask in, weighted by the mask's alpha.
vec4 rurezovImageMask(vec4 s, vec4 m, float mode, vec4 tint, float opacity) {
    vec4 u = KERNEL_unpremultiply(s);
    if (mode < 0.5) {
        u.a = u.a * m.a;
    } else if (mode < 1.5) {
        u.a = u.a * clamp(KERNEL_luma709(m.rgb), 0.0, 1.0);
    } else {
        vec3 k = KERNEL_unpremultiply(m).rgb * tint.rgb;
        vec3 b;
        if (mode < 2.5) b = u.rgb * k;
        else if (mode < 3.5) b = clamp(u.rgb + k, 0.0, 1.0);
        else b = clamp(u.rgb - k, 0.0, 1.0);
        u.rgb = mix(u.rgb, b, m.a);
    }
    u.a = u.a * opacity;
    return KERNEL_premultiply(u);
}
