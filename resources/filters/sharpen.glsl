// General kernel: a Laplacian sharpen on premultiplied values; alpha stays, colour stays a valid
// premultiplied value.
vec4 rurezovSharpen(vec2 d, float amount) {
    vec4 c = src0(d);
    vec4 n = src0(d + vec2(0.0, 1.0)) + src0(d - vec2(0.0, 1.0)) + src0(d + vec2(1.0, 0.0)) +
             src0(d - vec2(1.0, 0.0));
    vec4 r = c * (1.0 + 4.0 * amount) - n * amount;
    return vec4(clamp(r.rgb, vec3(0.0), vec3(c.a)), c.a);
}
