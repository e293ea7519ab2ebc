/*
 * Draws a tree of image steps with OpenGL ES into bytes, an NV12 buffer or a texture. The entry
 * points hand the tree to a GpuRender, whose draw first turns inputs that need a texture into
 * leaves, then lets ShaderBuilder write the remaining steps as one fragment shader and runs it.
 * Stacks of source-over layers are blended pass by pass into a half-float texture and encoded
 * afterwards. Between passes colour is premultiplied and linear, bottom row first; the output and
 * packing passes encode it and turn the rows over. Converted sources are cached on their source
 * objects under a mutex, for every thread's context.
 */
#include "platform/image/GpuDevice.h"
#include "platform/image/GpuProgram.h"
#include "platform/image/ImageLog.h"
#include "platform/image/ImageRenderer.h"
#include "platform/image/ShaderPrelude.h"
#include "platform/image/SharedTextureUse.h"

#include <GLES3/gl3.h>
#include <fmt/core.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

namespace divezuz::image_detail {

namespace {

// What a picture converted into the working space holds: four half floats a pixel.
std::size_t halfFloatBytes(int width, int height) {
    // Four channels of two bytes make 8 bytes a pixel: 1920 × 1080 gives 16,588,800. Both sides
    // are widened before the product, because 16384 × 16384 × 8 is 2^31, one more than a 32-bit
    // int can hold.
    return std::size_t(width) * std::size_t(height) * 8;
}

// Uniforms carry finite values only: an infinite side is pushed far away instead.
float finite(double v) {
    // 1e30 lies well inside the range of a float (about 3.4e38), so the narrowing below cannot
    // turn the limit back into infinity.
    constexpr double far = 1e30;
    return float(std::clamp(v, -far, far));
}

// The value of one numbered uniform. The size, 1 to 4, picks both the GLSL type and the glUniform
// call; entries of v beyond it are ignored.
struct Uniform {
    int size;
    std::array<float, 4> v;
};

// Its place in the builder's list is at once the number in its name (t0, t1, …) and the texture
// unit it is bound to.
struct Sampler {
    unsigned target;
    unsigned texture;
};

/// A texture that stands in for a step: an intermediate, a bitmap's upload or an outside texture.
struct Leaf {
    unsigned texture;
    // The area the texture covers, in the coordinates of the step it replaces.
    Box box;
    // Whether the first row is the top of the picture; what materialize and the two converters
    // make has the bottom row first.
    bool topDown;
    // Whether each sample still has to go through decodePremultiplied; false for textures already
    // in the working space.
    bool encoded;
};

/// Writes one fragment shader for a tree of steps: one function per step, the whole chain of a layer
/// in a single pass. Parameters go to numbered uniforms so the same shape reuses its program.
class ShaderBuilder {
public:
    // The map is kept by reference: it must outlive the builder and hold all its leaves before
    // emit runs.
    explicit ShaderBuilder(const std::unordered_map<const Node*, Leaf>& leaves) : leaves_(leaves) {}

    // Declares the next uniform and returns its name. Numbers follow the order of the calls, so a
    // main body that refers to u0 needs it declared before any step is emitted. Equal values are
    // not merged: that would make the program text depend on the values and spoil its reuse from
    // the cache.
    std::string uniform(int size, std::array<float, 4> v) {
        uniforms_.push_back({size, v});
        static constexpr const char* types[] = {"", "float", "vec2", "vec3", "vec4"};
        int index = int(uniforms_.size()) - 1;
        declarations_ += fmt::format("uniform {} u{};\n", types[size], index);
        return fmt::format("u{}", index);
    }
    std::string box(const Box& b) {
        return uniform(4, {finite(b.x0), finite(b.y0), finite(b.x1), finite(b.y1)});
    }
    // Two steps that sample the same texture still take a unit each, and both count towards the
    // limit that GpuThread::program checks.
    std::string sampler(bool is3D, unsigned texture) {
        samplers_.push_back({is3D ? unsigned(GL_TEXTURE_3D) : unsigned(GL_TEXTURE_2D), texture});
        int index = int(samplers_.size()) - 1;
        declarations_ += fmt::format("uniform {} t{};\n", is3D ? "sampler3D" : "sampler2D", index);
        return fmt::format("t{}", index);
    }

    std::string emit(const Node& node);

    // GLSL wants a name declared before it is used, so the uniforms come ahead of the step
    // functions, and those ahead of main.
    std::string source(const std::string& mainBody) const {
        return std::string(kShaderPrelude) + declarations_ + functions_ + "void main() {\n" + mainBody +
               "}\n";
    }
    const std::vector<Uniform>& uniforms() const { return uniforms_; }
    const std::vector<Sampler>& samplers() const { return samplers_; }

private:
    std::string leafCall(const Leaf& leaf) {
        std::string t = sampler(false, leaf.texture);
        std::string b = box(leaf.box);
        // Texture coordinates as one multiply-add, the row order folded in.
        double w = leaf.box.x1 - leaf.box.x0, h = leaf.box.y1 - leaf.box.y0;
        // The uniform m holds scale x, scale y, offset x, offset y. For a box from x = 10 to 30
        // the scale is 0.05 and the offset -0.5, so x = 10 gives 0 and x = 30 gives 1. With the
        // top row first, a box from y = 0 to 100 has scale -0.01 and offset 1: y = 100 gives 0,
        // the first row.
        double sy = leaf.topDown ? -1 / h : 1 / h, oy = leaf.topDown ? leaf.box.y1 / h : -leaf.box.y0 / h;
        std::string m = uniform(4, {float(1 / w), float(sy), float(-leaf.box.x0 / w), float(oy)});
        if (leaf.encoded) return fmt::format("return decodePremultiplied(leaf({}, {}, {}, p));", t, b, m);
        return fmt::format("return leaf({}, {}, {}, p);", t, b, m);
    }

    const std::unordered_map<const Node*, Leaf>& leaves_;
    // The function already written for a step. A step with several parents is emitted once and
    // called by each of them.
    std::unordered_map<const Node*, std::string> done_;
    // The name under which a kernel's text already stands in this program, keyed by the identity
    // of its source object.
    std::unordered_map<const KernelSource*, std::string> kernels_;
    std::string declarations_;
    std::string functions_;
    std::vector<Uniform> uniforms_;
    std::vector<Sampler> samplers_;
    int next_ = 0;
};

// Whether a colour matrix leaves red, green and blue alone and only scales alpha. The comparison
// is exact, so a matrix that is off by a rounding error takes the general path, which handles it
// as well. Entry 15, the alpha factor, is the one value left out of the test.
bool isAlphaScale(const Node& node) {
    static constexpr float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0};
    for (std::size_t i = 0; i < 15; ++i)
        if (node.values[i] != identity[i]) return false;
    // Entries 16 to 19 are the bias added after the matrix; a non-zero one rules the shortcut out.
    for (std::size_t i = 16; i < 20; ++i)
        if (node.values[i] != 0) return false;
    return true;
}

// The caller sees to it that at + 3 is still inside the vector; nothing is checked here.
std::array<float, 4> vec4At(const std::vector<float>& v, std::size_t at) {
    return {v[at], v[at + 1], v[at + 2], v[at + 3]};
}

// Writes the function for one step after those of its inputs, and returns its name. The text built
// here is also the key of the program cache: whatever varies from frame to frame should go through
// uniform, and only what changes the shape (step kinds, modes, argument sizes) into the text.
std::string ShaderBuilder::emit(const Node& node) {
    if (auto found = done_.find(&node); found != done_.end()) return found->second;
    std::string body;
    auto leaf = leaves_.find(&node);
    std::vector<std::string> in;
    // A leaf replaces its whole subtree, so its inputs are not written. The inputs of a
    // materialize step are skipped even without a leaf, because that step then yields transparent
    // black.
    if (leaf == leaves_.end() && node.step != Step::materialize)
        for (const auto& input : node.inputs)
            in.push_back(emit(*input));
    // Numbered after the inputs, so the root has the highest number: a crop over a constant gives
    // n0 for the constant and n1 for the crop.
    std::string name = fmt::format("n{}", next_++);

    if (leaf != leaves_.end()) {
        body = leafCall(leaf->second);
    } else {
        switch (node.step) {
        case Step::empty:
        case Step::materialize: // nothing of it was needed
        case Step::bitmap:
        case Step::pixelBuffer:
        case Step::texture:
            body = "return vec4(0.0);";
            break;
        case Step::constant:
            body = fmt::format("return {};", uniform(4, vec4At(node.values, 0)));
            break;
        case Step::crop:
            // A real branch: the rest of the layer's chain is skipped outside the crop.
            body = fmt::format("if (!inBox(p, {})) return vec4(0.0); return {}(p);", box(node.box), in[0]);
            break;
        case Step::transform: {
            // The shader goes from output to input, hence the inverse. For a picture moved 10 to
            // the right, the first row is (1, 0, -10), and the output point x = 15 reads the input
            // at x = 5.
            const Affine& m = node.inverse;
            std::string r0 = uniform(3, {float(m.a), float(m.c), float(m.tx), 0});
            std::string r1 = uniform(3, {float(m.b), float(m.d), float(m.ty), 0});
            body =
                fmt::format("vec3 h = vec3(p, 1.0); return {}(vec2(dot({}, h), dot({}, h)));", in[0], r0, r1);
            break;
        }
        // Input 0 lies on top of input 1, both premultiplied. Half-transparent red (0.5, 0, 0,
        // 0.5) over opaque blue gives (0.5, 0, 0.5, 1).
        case Step::sourceOver:
            // Each layer is evaluated only within its extent, and what an opaque layer covers is
            // not evaluated at all.
            body =
                fmt::format("vec4 t = vec4(0.0); if (inBox(p, {2})) t = {0}(p); if (t.a >= 1.0) return t;"
                            " vec4 b = vec4(0.0); if (inBox(p, {3})) b = {1}(p); return t + b * (1.0 - t.a);",
                            in[0], in[1], box(node.inputs[0]->extent), box(node.inputs[1]->extent));
            break;
        // Points outside the box read its edge pixels, and the half-pixel inset lands them on
        // pixel centres: in a box from 0 to 10, p = -3 reads 0.5 and p = 12 reads 9.5. The inner
        // max is for boxes narrower than a pixel, where the upper limit would fall below the lower
        // one and GLSL leaves clamp undefined.
        case Step::clamp:
            body = fmt::format("vec4 b = {}; return {}(clamp(p, b.xy + 0.5, max(b.zw - 0.5, b.xy + 0.5)));",
                               box(node.box), in[0]);
            break;
        // The curve is not linear, so it has to work on the colour without its alpha. Mode 0 cuts
        // the colour to 0..1 first; other modes let values outside that range through. The choice
        // is written as a constant, so the two kinds are separate programs.
        case Step::toSRGB:
            body = fmt::format(
                "vec4 c = unpremultiply({}(p)); vec3 v = {} ? linearToSrgb(clamp(c.rgb, 0.0, 1.0))"
                " : linearToSrgb(c.rgb); return premultiply(vec4(v, c.a));",
                in[0], node.mode == 0 ? "true" : "false");
            break;
        // The inverse of toSRGB, with the same meaning of mode.
        case Step::fromSRGB:
            body = fmt::format(
                "vec4 c = unpremultiply({}(p)); vec3 v = {} ? srgbToLinear(clamp(c.rgb, 0.0, 1.0))"
                " : srgbToLinear(c.rgb); return premultiply(vec4(v, c.a));",
                in[0], node.mode == 0 ? "true" : "false");
            break;
        case Step::colorMatrix: {
            if (isAlphaScale(node)) {
                // Only alpha scaled: the same as scaling the premultiplied colour.
                body = fmt::format("return {}(p) * {};", in[0], uniform(1, {node.values[15], 0, 0, 0}));
                break;
            }
            // The rows start at entries 0, 4, 8 and 12, and each is multiplied with the whole
            // unpremultiplied colour to give one output channel. A red row of (1, 0, 0, 0) with a
            // bias of 0.1 turns red 0.5 into 0.6.
            std::string r = uniform(4, vec4At(node.values, 0)), g = uniform(4, vec4At(node.values, 4)),
                        b = uniform(4, vec4At(node.values, 8)), a = uniform(4, vec4At(node.values, 12)),
                        bias = uniform(4, vec4At(node.values, 16));
            body =
                fmt::format("vec4 c = unpremultiply({}(p)); return premultiply(vec4(dot(c, {}), dot(c, {}), "
                            "dot(c, {}), dot(c, {})) + {});",
                            in[0], r, g, b, a, bias);
            break;
        }
        case Step::colorClamp: {
            // Entries 0 to 3 are the lower limits and 4 to 7 the upper ones. They apply to the
            // colour before premultiplication, so a limit means the same at any alpha.
            std::string lo = uniform(4, vec4At(node.values, 0)), hi = uniform(4, vec4At(node.values, 4));
            body = fmt::format("return premultiply(clamp(unpremultiply({}(p)), {}, {}));", in[0], lo, hi);
            break;
        }
        // Input 2 is the mask: where it gives 1 the result is input 0, where it gives 0 it is
        // input 1. Mode 1 takes the mask's alpha, any other mode its luminance. That is computed
        // on the premultiplied colour, so transparent parts of the mask count as black and white
        // at half alpha counts as 0.5.
        case Step::blendMask:
            body = fmt::format("vec4 m = {}(p); float k = {}; return mix({}(p), {}(p), k);", in[2],
                               node.mode == 1 ? "m.a" : "dot(m.rgb, vec3(0.2126, 0.7152, 0.0722))", in[1],
                               in[0]);
            break;
        case Step::roundedRect: {
            // Entry 0 goes to the coverage function and entries 1 to 4 are the colour. Coverage
            // scales all four channels alike, so the colour has to be premultiplied already.
            std::string b = box(node.box), r = uniform(1, {node.values[0], 0, 0, 0}),
                        c = uniform(4, vec4At(node.values, 1));
            body = fmt::format("return {} * roundedCoverage(p, {}, {});", c, b, r);
            break;
        }
        case Step::colorCube: {
            // prepareLeaves has made this texture before the shader is written. A cube has no
            // entry among the leaves, since its step still needs the input's colour.
            std::string t = sampler(true, node.cube->texture);
            std::string n = uniform(1, {float(node.cube->dimension), 0, 0, 0});
            // The colour is mapped onto texel centres, so that 0 and 1 hit the first and last
            // entries exactly: with dimension 2 they become 0.25 and 0.75. Mode 1 looks the colour
            // up by its sRGB-encoded value and decodes what it finds. The cube's alpha multiplies
            // the input's.
            body = fmt::format(
                "vec4 c = unpremultiply({0}(p)); vec3 v = {2} ? linearToSrgb(clamp(c.rgb, 0.0, 1.0)) : c.rgb;"
                " vec3 uvw = (clamp(v, 0.0, 1.0) * ({1} - 1.0) + 0.5) / {1}; vec4 r = texture({3}, uvw);"
                " vec3 o = {2} ? srgbToLinear(r.rgb) : r.rgb; return premultiply(vec4(o, r.a * c.a));",
                in[0], n, node.mode == 1 ? "true" : "false", t);
            break;
        }
        // The amount is the share of input 0: 0 gives input 1 alone, 1 gives input 0 alone.
        case Step::mix:
            body = fmt::format("return mix({}(p), {}(p), {});", in[1], in[0],
                               uniform(1, {node.values[0], 0, 0, 0}));
            break;
        case Step::tile: {
            // The point is taken back through the inverse and then wrapped into the box. GLSL's
            // mod rounds down, so negative points wrap as well: in a box from 0 to 10, -3 reads 7
            // and 23 reads 3. The box needs a width and height above zero, since mod divides by
            // them.
            const Affine& m = node.inverse;
            std::string r0 = uniform(3, {float(m.a), float(m.c), float(m.tx), 0});
            std::string r1 = uniform(3, {float(m.b), float(m.d), float(m.ty), 0});
            std::string b = box(node.box);
            body = fmt::format("vec3 h = vec3(p, 1.0); vec2 q = vec2(dot({1}, h), dot({2}, h)); vec4 b = {3};"
                               " return {0}(b.xy + mod(q - b.xy, b.zw - b.xy));",
                               in[0], r0, r1, b);
            break;
        }
        // One direction per step: mode 0 runs along x, any other along y. Radius and sigma are
        // uniforms, so one program serves every strength; a sigma of 0 gives a plain average.
        // Dividing by the total keeps the brightness: with radius 1 and sigma 1 the weights are
        // 0.607, 1, 0.607, and the centre counts for 0.452. The input is evaluated 2r + 1 times a
        // pixel, which is costly when it is a long chain.
        case Step::blur: {
            std::string params = uniform(2, {node.values[0], node.values[1], 0, 0});
            body = fmt::format("int r = int({1}.x); float s = {1}.y; vec2 dir = vec2({2}); vec4 sum = "
                               "vec4(0.0); float total = 0.0;"
                               " for (int k = -r; k <= r; ++k) {{ float w = s > 0.0 ? exp(-float(k * k) / "
                               "(2.0 * s * s)) : 1.0;"
                               " sum += w * {0}(p + dir * float(k)); total += w; }} return sum / total;",
                               in[0], params, node.mode == 0 ? "1.0, 0.0" : "0.0, 1.0");
            break;
        }
        case Step::colorKernel:
        case Step::generalKernel: {
            std::vector<std::string> args;
            // A general kernel decides for itself where to sample, so it receives the point first
            // and reaches its images through the src macros. A colour kernel receives each image's
            // colour at p as an argument.
            if (node.step == Step::generalKernel) args.push_back("p");
            std::size_t image = 0;
            for (std::size_t i = 0; i < node.arguments.size(); ++i) {
                // A size of 0 marks an image argument. A colour kernel with an image, a number and
                // an image is called like k0_name(n0(p), u3, n1(p)); the images are used up in the
                // order of the inputs.
                if (node.argumentSizes[i] > 0)
                    args.push_back(uniform(node.argumentSizes[i], node.arguments[i]));
                else if (node.step == Step::colorKernel && image < in.size())
                    args.push_back(in[image++] + "(p)");
            }
            // A colour kernel's text goes in once per program however often it is used; a general
            // kernel is always the root of its own pass, with its inputs named src0, src1, ….
            auto included = kernels_.find(node.kernel.get());
            std::string kernelName = included != kernels_.end()
                                         ? included->second
                                         : fmt::format("k{}_{}", kernels_.size(), node.kernel->name);
            // The kernel's own function is renamed by a macro while its text is compiled. Two
            // kernels that use the same function name can then share a program, and the number in
            // front keeps the results apart.
            std::string defines = fmt::format("#define {} {}\n", node.kernel->name, kernelName);
            std::string undefs = fmt::format("#undef {}\n", node.kernel->name);
            // The text is already in the program under kernelName; adding it again would define
            // the function twice.
            if (node.step == Step::colorKernel && included != kernels_.end()) {
                defines.clear();
                undefs.clear();
            } else {
                kernels_.emplace(node.kernel.get(), kernelName);
            }
            if (node.step == Step::generalKernel) {
                for (std::size_t i = 0; i < in.size(); ++i) {
                    // Inside the kernel's text, src0(q) becomes a call of the first input's
                    // function at q, so the input is computed at whatever point the kernel asks
                    // for.
                    defines += fmt::format("#define src{}(q) {}(q)\n", i, in[i]);
                    undefs += fmt::format("#undef src{}\n", i);
                }
            }
            std::string call;
            for (const auto& a : args)
                call += (call.empty() ? "" : ", ") + a;
            body = fmt::format("return {}({});", kernelName, call);
            if (!defines.empty()) functions_ += defines + node.kernel->source + "\n";
            // The macros are removed only after the kernel's text, and before the next step, so
            // that a later kernel can define the same names anew. This case writes its function
            // itself and returns, past the common ending below.
            functions_ += fmt::format("vec4 {}(vec2 p) {{\n{}\n}}\n", name, body) + undefs;
            done_.emplace(&node, name);
            return name;
        }
        }
    }
    functions_ += fmt::format("vec4 {}(vec2 p) {{\n{}\n}}\n", name, body);
    done_.emplace(&node, name);
    return name;
}

// The program must already be in use, because glUniform calls act on the current one. The builder
// must be the one whose text made the program, as both go by the same numbering.
void setUniforms(const GpuProgram& program, const ShaderBuilder& builder) {
    const auto& uniforms = builder.uniforms();
    for (std::size_t i = 0; i < uniforms.size(); ++i) {
        int location = program.uniform(int(i));
        // The GLSL compiler drops uniforms that do not affect the result; their location is
        // negative and there is nothing to set.
        if (location < 0) continue;
        const auto& u = uniforms[i];
        switch (u.size) {
        case 1:
            glUniform1f(location, u.v[0]);
            break;
        case 2:
            glUniform2f(location, u.v[0], u.v[1]);
            break;
        case 3:
            glUniform3f(location, u.v[0], u.v[1], u.v[2]);
            break;
        default:
            glUniform4f(location, u.v[0], u.v[1], u.v[2], u.v[3]);
            break;
        }
    }
    const auto& samplers = builder.samplers();
    for (std::size_t i = 0; i < samplers.size(); ++i) {
        glActiveTexture(GLenum(GL_TEXTURE0 + i));
        glBindTexture(samplers[i].target, samplers[i].texture);
        int location = program.sampler(int(i));
        if (location >= 0) glUniform1i(location, GLint(i));
    }
    // Texture uploads and scratch textures bind to whichever unit is active, so it goes back to
    // the first.
    glActiveTexture(GL_TEXTURE0);
}

// One layer of a flattened stack. It holds a reference to its node, so the node lives as long as
// the list.
struct LayerPass {
    NodeRef node;
    Box clip; ///< the crops the layer sits under (infinite for none)
};

// Lists the layers from the bottom up, which is why input 1 goes first: (A over B) over C becomes
// C, B, A. Source-over is associative, so drawing them one after another gives what the nested
// form gives. A crop around a stack is handed down as a clip, while a crop around a single layer
// stays part of that layer. Layers wholly outside their clip are left out.
void collectLayers(const NodeRef& node, const Box& clip, std::vector<LayerPass>& layers) {
    if (node->step == Step::sourceOver) {
        collectLayers(node->inputs[1], clip, layers);
        collectLayers(node->inputs[0], clip, layers);
    } else if (node->step == Step::crop && node->inputs[0]->step == Step::sourceOver) {
        collectLayers(node->inputs[0], clip.intersect(node->box), layers);
    } else if (!node->extent.intersect(clip).isEmpty()) {
        layers.push_back({node, clip});
    }
}

/// The constant step of a layer that covers all of `region` with one colour, if it is one.
const Node* uniformBottom(const LayerPass& layer, const Box& region) {
    // The walk through the crops only finds the colour. Whether it fills the region is judged by
    // the outermost step's extent and the clip, and a layer that leaves even a strip uncovered is
    // drawn as a normal pass.
    const Node* node = layer.node.get();
    while (node->step == Step::crop)
        node = node->inputs[0].get();
    if (node->step != Step::constant) return nullptr;
    Box covered = layer.node->extent.intersect(layer.clip);
    bool covers = covered.x0 <= region.x0 && covered.y0 <= region.y0 && covered.x1 >= region.x1 &&
                  covered.y1 >= region.y1;
    return covers ? node : nullptr;
}

// One render on one thread. The intermediate textures it borrows stay reserved until it is
// destroyed, since later passes sample them; a Leaf returned by materialize must not be used after
// that.
class GpuRender {
public:
    explicit GpuRender(GpuThread& thread) : thread_(thread) {}
    ~GpuRender() {
        for (unsigned t : scratch_)
            thread_.releaseScratch(t);
    }

    /// Draws `root` into `texture` (already sized) with `mainBody` deciding where p is and what is
    /// written; `prefixUniforms` are u0… of the main body.
    /// One pass of `root` over `region` into `texture`; `mainBody` decides where p is and what is
    /// written (ROOT names the root's function, u0… are `mainUniforms`). With `blend`, the result is
    /// composited over what the texture holds, and only `scissor` (target pixels) is touched.
    bool draw(const Node& root, const Box& region, const std::vector<Uniform>& mainUniforms,
              const std::string& mainBody, unsigned texture, int width, int height,
              const std::unordered_map<const Node*, Leaf>* preset = nullptr, const Box* scissor = nullptr);

    /// Renders `node` over `region` (whole pixels) into a half-float intermediate. A stack of
    /// layers is drawn one blended pass per layer, each only over its own area.
    std::optional<Leaf> materialize(const Node& node, const Box& region) {
        // Sizes of nothing, or beyond 16384 a side, give no leaf, and the failure travels up
        // through prepareLeaves and draw to the entry point.
        int w = int(region.x1 - region.x0), h = int(region.y1 - region.y0);
        if (w <= 0 || h <= 0 || w > 16384 || h > 16384) return std::nullopt;
        unsigned texture = thread_.scratchTexture(w, h, GL_RGBA16F);
        // Noted at once, so the destructor gives the texture back on the failing paths too.
        scratch_.push_back(texture);
        // gl_FragCoord counts pixel centres from the lower left, so adding the region's corner
        // gives the point in picture coordinates: for a region starting at x = 100 the first pixel
        // is p.x = 100.5.
        std::vector<Uniform> main{{2, {float(region.x0), float(region.y0), 0, 0}}};
        const char* body = "fragColor = ROOT(u0 + gl_FragCoord.xy);\n";
        std::vector<LayerPass> layers;
        if (flattenLayers(node, layers)) {
            glBindFramebuffer(GL_FRAMEBUFFER, thread_.framebuffer());
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
            // A constant bottom layer that covers everything (the canvas background) is a clear.
            std::array<float, 4> clear{};
            if (const Node* constant = uniformBottom(layers.front(), region)) {
                clear = vec4At(constant->values, 0);
                layers.erase(layers.begin());
            }
            glClearColor(clear[0], clear[1], clear[2], clear[3]);
            // A scratch texture still holds the pixels of its last use, and the blended passes
            // below would mix with them. The clear reaches the whole texture because draw leaves
            // the scissor test off.
            glClear(GL_COLOR_BUFFER_BIT);
            for (const auto& layer : layers) {
                Box area = layer.node->extent.intersect(layer.clip).intersect(region).integral();
                if (area.isEmpty()) continue;
                NodeRef drawn = layer.node;
                // The scissor works in whole pixels only. When the clip really cuts the layer, a
                // crop step around it tests the exact edge for each pixel.
                if (!layer.clip.isEmpty() &&
                    !(layer.node->extent.intersect(layer.clip) == layer.node->extent)) {
                    auto cropped = std::make_shared<Node>();
                    cropped->step = Step::crop;
                    cropped->extent = layer.node->extent.intersect(layer.clip);
                    cropped->box = layer.clip;
                    cropped->inputs = {layer.node};
                    drawn = cropped;
                }
                // From picture coordinates to target pixels: with a region starting at x = 100, an
                // area from 120 to 150 becomes 20 to 50. The rows need no flip, as the target also
                // starts at the bottom.
                Box scissor{area.x0 - region.x0, area.y0 - region.y0, area.x1 - region.x0,
                            area.y1 - region.y0};
                if (!draw(*drawn, area, main, body, texture, w, h, nullptr, &scissor)) return std::nullopt;
            }
        } else if (!draw(node, region, main, body, texture, w, h)) {
            return std::nullopt;
        }
        return Leaf{texture, region, false, false};
    }

    /// Whether `root` is a stack of layers (source-over steps, possibly under crops) worth drawing
    /// layer by layer; if so, its layers from the bottom up with the crop each is under.
    static bool flattenLayers(const Node& root, std::vector<LayerPass>& layers) {
        // Only a crop lying directly on a source-over is peeled off. With a crop on top of another
        // crop the answer is false, and the tree is drawn in a single pass.
        const Node* top = &root;
        Box clip = Box::infinite();
        while (top->step == Step::crop && top->inputs[0]->step == Step::sourceOver) {
            clip = clip.intersect(top->box);
            top = top->inputs[0].get();
        }
        if (top->step != Step::sourceOver) return false;
        collectLayers(top->inputs[1], clip, layers);
        collectLayers(top->inputs[0], clip, layers);
        return true;
    }

private:
    bool prepareLeaves(const Node& root, const Box& region, std::unordered_map<const Node*, Leaf>& leaves);
    bool bitmapLeaf(const Node& node, std::unordered_map<const Node*, Leaf>& leaves);
    unsigned convertBitmap(const Bitmap& bitmap, const Box& box);
    bool pixelBufferLeaf(const Node& node, std::unordered_map<const Node*, Leaf>& leaves);
    unsigned convertPixelBuffer(const PixelBuffer& buffer);
    void collect(const Node& node, std::unordered_set<const Node*>& seen, std::vector<const Node*>& out);

    GpuThread& thread_;
    // The textures that materialize borrowed. Targets supplied by the entry points are not among
    // them and are released there.
    std::vector<unsigned> scratch_;
};

// Lists the steps this pass evaluates itself, each once even when several parents share it. It
// stops at materialize steps: what lies below them was drawn by a pass of its own, which prepared
// its own leaves.
void GpuRender::collect(const Node& node, std::unordered_set<const Node*>& seen,
                        std::vector<const Node*>& out) {
    if (!seen.insert(&node).second) return;
    if (node.step == Step::materialize) return;
    out.push_back(&node);
    for (const auto& input : node.inputs)
        collect(*input, seen, out);
}

// Finds or makes the shared, converted texture of a bitmap. While source.texture is set the bytes
// are not read again, so a later change to the pixels does not show here.
bool GpuRender::bitmapLeaf(const Node& node, std::unordered_map<const Node*, Leaf>& leaves) {
    BitmapSource& source = *node.bitmap;
    const Bitmap& bitmap = *source.bitmap;
    Box box{0, 0, double(bitmap.width), double(bitmap.height)};
    {
        std::lock_guard lock(source.textureMutex);
        if (source.texture != 0) {
            leaves[&node] = Leaf{source.texture, box, false, false};
            return true;
        }
    }
    // First use: upload the bytes, convert them once into the working space and wait, so that every
    // other thread's context can sample the result straight away. No lock is held meanwhile (the
    // driver takes its own while compiling); when two threads race, the first to publish wins.
    unsigned converted = convertBitmap(bitmap, box);
    if (converted == 0) return false;
    // Counted before it is published or given back, because deletion is reported as well and must
    // find it counted.
    noteSharedTextureMade(converted, halfFloatBytes(bitmap.width, bitmap.height));
    {
        // The lock was let go during the conversion, so the field is looked at again. If another
        // thread has published texture 7 while this one made 9, then 9 is given back and 7 is
        // sampled.
        std::lock_guard lock(source.textureMutex);
        if (source.texture == 0)
            source.texture = converted;
        else
            releaseSharedTexture(converted);
        leaves[&node] = Leaf{source.texture, box, false, false};
    }
    return true;
}

// Draws the raw upload once through a single made-up texture step. Marking its leaf as top row
// first and encoded makes leafCall flip and decode it, so the result is linear with the bottom row
// first. Size and position are uniforms, so all bitmaps share one program.
unsigned GpuRender::convertBitmap(const Bitmap& bitmap, const Box& box) {
    unsigned raw = gpuUploadTexture(bitmap);
    if (raw == 0) return 0;
    Node rawNode;
    rawNode.step = Step::texture;
    rawNode.extent = box;
    std::unordered_map<const Node*, Leaf> rawLeaves{{&rawNode, Leaf{raw, box, true, true}}};
    unsigned converted = 0;
    glGenTextures(1, &converted);
    glBindTexture(GL_TEXTURE_2D, converted);
    glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA16F, bitmap.width, bitmap.height);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    ShaderBuilder builder(rawLeaves);
    // Takes the name u0 for the origin, which is zero here, before emit hands out further numbers.
    builder.uniform(2, {0, 0, 0, 0});
    std::string root = builder.emit(rawNode);
    GpuProgram* program = thread_.program(builder.source("fragColor = " + root + "(u0 + gl_FragCoord.xy);\n"),
                                          int(builder.uniforms().size()), int(builder.samplers().size()));
    bool ok = program != nullptr;
    if (ok) {
        glBindFramebuffer(GL_FRAMEBUFFER, thread_.framebuffer());
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, converted, 0);
        glViewport(0, 0, bitmap.width, bitmap.height);
        glUseProgram(program->name());
        setUniforms(*program, builder);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        glFinish();
    }
    // The upload is needed for this one pass only and goes whether or not a program was built. The
    // converted texture has not been counted or shown to another thread yet, so it can be deleted
    // directly on failure.
    glDeleteTextures(1, &raw);
    if (!ok) {
        glDeleteTextures(1, &converted);
        return 0;
    }
    return converted;
}

bool GpuRender::pixelBufferLeaf(const Node& node, std::unordered_map<const Node*, Leaf>& leaves) {
    PixelBufferSource& source = *node.pixelBuffer;
    const PixelBuffer& buffer = *source.buffer;
    Box box{0, 0, double(buffer.width()), double(buffer.height())};
    {
        std::lock_guard lock(source.textureMutex);
        if (source.texture != 0) {
            leaves[&node] = Leaf{source.texture, box, false, false};
            return true;
        }
    }
    // As for bitmaps: one upload per buffer, converted once, published for every context.
    unsigned converted = convertPixelBuffer(buffer);
    if (converted == 0) return false;
    noteSharedTextureMade(converted, halfFloatBytes(buffer.width(), buffer.height()));
    // The same second look as for bitmaps: the first texture published stays, and the leaf uses
    // that one.
    std::lock_guard lock(source.textureMutex);
    if (source.texture == 0)
        source.texture = converted;
    else
        releaseSharedTexture(converted);
    leaves[&node] = Leaf{source.texture, box, false, false};
    return true;
}

namespace {

unsigned uploadPlane(const PixelBuffer& buffer, int plane, GLenum internal, GLenum format, int width,
                     int height, int bytesPerPixel) {
    unsigned texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexStorage2D(GL_TEXTURE_2D, 1, internal, width, height);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // GL wants the row length in pixels, padding included: a chroma plane with 2048 bytes a row
    // and 2 bytes a pixel gives 1024. The bytes per row must be a multiple of the pixel size, or
    // the rows would drift.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(buffer.bytesPerRow(plane) / std::size_t(bytesPerPixel)));
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, format, GL_UNSIGNED_BYTE,
                    buffer.baseAddress(plane));
    // Row length is state of the whole context, and the bitmap and cube uploads rely on 0, which
    // means tightly packed. An alignment of 4 adds no padding to them, as their pixels are
    // multiples of 4 bytes.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // Nearest: every output pixel takes its own luma and its own 2 × 2 block's chroma, exactly as
    // the CPU reference does.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return texture;
}

// Rows arrive from the top; the converted texture holds them from the bottom like every other leaf.
constexpr const char* kConvertNV12 = R"(uniform sampler2D t0;
uniform sampler2D t1;
void main() {
    ivec2 size = textureSize(t0, 0);
    ivec2 p = ivec2(gl_FragCoord.xy);
    p.y = size.y - 1 - p.y;
    float luma = (texelFetch(t0, p, 0).r * 255.0 - 16.0) / 219.0;
    vec2 c = (texelFetch(t1, p / 2, 0).rg * 255.0 - 128.0) / 224.0;
    vec3 rgb = clamp(vec3(luma + 1.5748 * c.y, luma - 0.187324 * c.x - 0.468124 * c.y, luma + 1.8556 * c.x),
                     0.0, 1.0);
    fragColor = vec4(srgbToLinear(rgb), 1.0);
}
)";

// The bytes were uploaded as if they were RGBA, so blue sits in the red channel and the swizzle
// puts it back. The rows are turned over: at height 4, output row 0 reads row 3.
constexpr const char* kConvertBGRA = R"(uniform sampler2D t0;
void main() {
    ivec2 size = textureSize(t0, 0);
    ivec2 p = ivec2(gl_FragCoord.xy);
    p.y = size.y - 1 - p.y;
    fragColor = decodePremultiplied(texelFetch(t0, p, 0).bgra);
}
)";

} // namespace

// Converts a video or BGRA frame into a new half-float texture, or returns 0 when the program
// cannot be built. In NV12 a luma byte of 16 becomes 0 and 235 becomes 1, and a chroma byte of 128
// means no colour. Each chroma texel serves a block of 2 × 2 pixels: pixel (5, 3) of the frame
// reads texel (2, 1).
unsigned GpuRender::convertPixelBuffer(const PixelBuffer& buffer) {
    const int w = buffer.width(), h = buffer.height();
    const bool nv12 = buffer.format() == PixelFormat::nv12VideoRange;
    unsigned planes[2] = {0, 0};
    if (nv12) {
        planes[0] = uploadPlane(buffer, 0, GL_R8, GL_RED, w, h, 1);
        planes[1] = uploadPlane(buffer, 1, GL_RG8, GL_RG, w / 2, buffer.planeHeight(1), 2);
    } else {
        planes[0] = uploadPlane(buffer, 0, GL_RGBA8, GL_RGBA, w, h, 4);
    }
    // The shaders ask for the texture's size themselves and have no numbered uniforms, so one
    // cached program for each format fits every frame size.
    GpuProgram* program =
        thread_.program(std::string(kShaderPrelude) + (nv12 ? kConvertNV12 : kConvertBGRA), 0, nv12 ? 2 : 1);
    unsigned converted = 0;
    if (program) {
        glGenTextures(1, &converted);
        glBindTexture(GL_TEXTURE_2D, converted);
        glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA16F, w, h);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glBindFramebuffer(GL_FRAMEBUFFER, thread_.framebuffer());
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, converted, 0);
        glViewport(0, 0, w, h);
        glUseProgram(program->name());
        for (int i = 0; i < (nv12 ? 2 : 1); ++i) {
            glActiveTexture(GLenum(GL_TEXTURE0 + i));
            glBindTexture(GL_TEXTURE_2D, planes[i]);
            if (program->sampler(i) >= 0) glUniform1i(program->sampler(i), i);
        }
        glActiveTexture(GL_TEXTURE0);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        // Waits for the drawing to end, because the name is published next and other contexts may
        // sample it.
        glFinish();
    }
    // The planes go on failure as well; only the converted texture lives on.
    glDeleteTextures(nv12 ? 2 : 1, planes);
    return converted;
}

bool GpuRender::prepareLeaves(const Node& root, const Box& region,
                              std::unordered_map<const Node*, Leaf>& leaves) {
    // A materialize step's input is drawn into its own texture, and the leaf is filed under the
    // step itself. materialize calls draw, which comes back here, so steps nested inside that
    // input are prepared on the way. One failure gives up the whole render.
    for (const auto& request : planMaterializations(root, region)) {
        auto leaf = materialize(*request.node->inputs[0], request.region);
        if (!leaf) return false;
        leaves[request.node] = *leaf;
    }
    std::unordered_set<const Node*> seen;
    std::vector<const Node*> nodes;
    collect(root, seen, nodes);
    for (const Node* node : nodes) {
        if (node->step == Step::bitmap) {
            if (!bitmapLeaf(*node, leaves)) return false;
        } else if (node->step == Step::pixelBuffer) {
            if (!pixelBufferLeaf(*node, leaves)) return false;
        } else if (node->step == Step::texture) {
            // An outside texture is sampled as it is, without a converted copy, so its samples are
            // decoded every time. Its row order comes from the source.
            const TextureSource& t = *node->texture;
            leaves[node] = Leaf{t.texture, Box{0, 0, double(t.width), double(t.height)}, t.topDown, true};
        } else if (node->step == Step::colorCube) {
            // A cube gets a shared texture but no leaf; emit takes the name from the cube itself.
            CubeSource& cube = *node->cube;
            {
                std::lock_guard lock(cube.textureMutex);
                if (cube.texture != 0) continue;
            }
            unsigned texture = 0;
            glGenTextures(1, &texture);
            glBindTexture(GL_TEXTURE_3D, texture);
            int n = cube.dimension;
            // The data must hold 4 × n³ floats, 131,072 for n = 32. Red runs fastest, then green,
            // then blue, since the shader uses the colour's r, g and b as x, y and z.
            glTexImage3D(GL_TEXTURE_3D, 0, GL_RGBA16F, n, n, n, 0, GL_RGBA, GL_FLOAT, cube.data.data());
            glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
            glFinish();
            noteSharedTextureMade(texture, halfFloatBytes(n, n) * std::size_t(n));
            std::lock_guard lock(cube.textureMutex);
            if (cube.texture == 0)
                cube.texture = texture;
            else
                releaseSharedTexture(texture);
        }
    }
    return true;
}

// Runs one pass: prepare the leaves, write the shader, fetch its program, set the state, draw. The
// main body must contain ROOT, and only the first occurrence is replaced. Without a scissor the
// pass overwrites the whole target, so that needs no clear.
bool GpuRender::draw(const Node& root, const Box& region, const std::vector<Uniform>& mainUniforms,
                     const std::string& mainBody, unsigned texture, int width, int height,
                     const std::unordered_map<const Node*, Leaf>* preset, const Box* scissor) {
    // The leaves come first because making them runs passes of their own, which change the
    // framebuffer, viewport, program and texture bindings. All state for this pass is therefore
    // set afterwards. A preset skips the preparation and must already hold every leaf the tree
    // needs.
    std::unordered_map<const Node*, Leaf> leaves;
    if (preset)
        leaves = *preset;
    else if (!prepareLeaves(root, region, leaves))
        return false;
    ShaderBuilder builder(leaves);
    // Declared before the tree is emitted, so that they are u0, u1, … as the main body expects.
    for (const auto& u : mainUniforms)
        builder.uniform(u.size, u.v);
    std::string rootName = builder.emit(root);
    std::string body = mainBody;
    body.replace(body.find("ROOT"), 4, rootName);
    GpuProgram* program =
        thread_.program(builder.source(body), int(builder.uniforms().size()), int(builder.samplers().size()));
    if (!program) return false;
    glBindFramebuffer(GL_FRAMEBUFFER, thread_.framebuffer());
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    glViewport(0, 0, width, height);
    glUseProgram(program->name());
    setUniforms(*program, builder);
    if (scissor) {
        // Premultiplied source-over, like the source-over step itself.
        glEnable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        glEnable(GL_SCISSOR_TEST);
        // The triangle covers the whole viewport; the scissor keeps the shader from running where
        // this layer has nothing to draw.
        glScissor(GLint(scissor->x0), GLint(scissor->y0), GLsizei(scissor->x1 - scissor->x0),
                  GLsizei(scissor->y1 - scissor->y0));
    }
    glDrawArrays(GL_TRIANGLES, 0, 3);
    // The clear in materialize and the conversion passes count on both being off.
    if (scissor) {
        glDisable(GL_BLEND);
        glDisable(GL_SCISSOR_TEST);
    }
    return true;
}

// Output pass: p runs from the top-left of the bounds so that rows come back top first.
constexpr const char* kOutputMain = R"(vec4 c = ROOT(vec2(u0.x + gl_FragCoord.x, u0.y - gl_FragCoord.y));
    vec4 s = unpremultiply(c);
    vec3 v = u1.x > 0.5 ? clamp(s.rgb, 0.0, 1.0) : linearToSrgbFast(clamp(s.rgb, 0.0, 1.0));
    vec4 o = vec4(v * clamp(s.a, 0.0, 1.0), clamp(s.a, 0.0, 1.0));
    fragColor = u1.y > 0.5 ? o.bgra : o;
)";

// Four Y bytes per texel on the luma rows, two CbCr pairs per texel below them: read back as bytes,
// the target is the NV12 layout itself.
constexpr const char* kPackNV12 = R"(
uniform highp sampler2D t0;
uniform vec2 u0; // picture width and height
uniform vec3 u1; // x: rows from the bottom, z: linear output
const vec3 kLuma = vec3(0.2126, 0.7152, 0.0722);
vec3 px(int x, int y) {
    ivec2 size = ivec2(u0);
    x = min(x, size.x - 1);
    y = min(y, size.y - 1);
    if (u1.x > 0.5) y = size.y - 1 - y;
    vec4 c = texelFetch(t0, ivec2(x, y), 0);
#if !LINEAR_SOURCE
    return c.rgb;
#else
    vec4 s = unpremultiply(c);
    float a = clamp(s.a, 0.0, 1.0);
    vec3 v = clamp(s.rgb, 0.0, 1.0);
    return (u1.z > 0.5 ? v : linearToSrgbFast(v)) * a;
#endif
}
float lumaByte(vec3 c) { return (16.0 + 219.0 * dot(kLuma, c)) / 255.0; }
vec2 chromaBytes(vec3 c) {
    float y = dot(kLuma, c);
    return (128.0 + 224.0 * vec2((c.b - y) / 1.8556, (c.r - y) / 1.5748)) / 255.0;
}
void main() {
    ivec2 o = ivec2(gl_FragCoord.xy);
    int h = int(u0.y);
    int x = o.x * 4;
    if (o.y < h) {
        fragColor = vec4(lumaByte(px(x, o.y)), lumaByte(px(x + 1, o.y)), lumaByte(px(x + 2, o.y)),
                         lumaByte(px(x + 3, o.y)));
    } else {
        int y = (o.y - h) * 2;
        vec3 a = (px(x, y) + px(x + 1, y) + px(x, y + 1) + px(x + 1, y + 1)) * 0.25;
        vec3 b = (px(x + 2, y) + px(x + 3, y) + px(x + 2, y + 1) + px(x + 3, y + 1)) * 0.25;
        fragColor = vec4(chromaBytes(a), chromaBytes(b));
    }
}
)";

// Draws the final picture into an 8-bit target, top row first. The alpha is divided out before
// encoding and multiplied in again afterwards, so the result is premultiplied in its encoded form.
bool outputPass(GpuRender& render, const Node& root, const Box& bounds, OutputOptions options,
                unsigned texture) {
    int w = int(bounds.x1 - bounds.x0), h = int(bounds.y1 - bounds.y0);
    // u0 is the upper left corner: for bounds from y = 0 to 100, target row 0 has p.y = 99.5, the
    // top of the picture. u1 says whether to leave the colours linear and whether to swap red and
    // blue.
    std::vector<Uniform> main{{2, {float(bounds.x0), float(bounds.y1), 0, 0}},
                              {2, {options.linear ? 1.0f : 0.0f, options.bgra ? 1.0f : 0.0f, 0, 0}}};
    std::vector<LayerPass> layers;
    if (GpuRender::flattenLayers(root, layers)) {
        // Layers are composited in the working space first; then one pass encodes the result.
        auto composed = render.materialize(root, bounds);
        if (!composed) return false;
        // With the root itself as a leaf, draw samples the composed texture and does not evaluate
        // the layers again.
        std::unordered_map<const Node*, Leaf> preset{{&root, *composed}};
        return render.draw(root, bounds, main, kOutputMain, texture, w, h, &preset);
    }
    return render.draw(root, bounds, main, kOutputMain, texture, w, h);
}

// The size is cut to whole pixels, so bounds less than one pixel wide or high are refused.
bool validBounds(const Box& bounds) {
    int w = int(bounds.x1 - bounds.x0), h = int(bounds.y1 - bounds.y0);
    return bounds.isFinite() && w > 0 && h > 0 && w <= 16384 && h <= 16384;
}

} // namespace

// Renders into memory, 4 bytes a pixel with the top row first. On false the destination has not
// been written to.
bool gpuRenderBytes(const Node& root, const Box& bounds, OutputOptions options, std::uint8_t* destination,
                    std::size_t bytesPerRow) {
    GpuThread* thread = GpuThread::current();
    if (!thread || !validBounds(bounds)) return false;
    int w = int(bounds.x1 - bounds.x0), h = int(bounds.y1 - bounds.y0);
    unsigned target = thread->scratchTexture(w, h, GL_RGBA8);
    bool ok;
    {
        GpuRender render(*thread);
        ok = outputPass(render, root, bounds, options, target);
    }
    if (ok) {
        // The row length is given in pixels: rows of 7936 bytes are 1984 pixels apart. The bytes
        // per row should be a multiple of 4.
        glPixelStorei(GL_PACK_ROW_LENGTH, GLint(bytesPerRow / 4));
        // Reads from the framebuffer that the last pass left bound, with the target attached. The
        // call waits for the drawing, so no glFinish is needed.
        glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, destination);
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    }
    thread->releaseScratch(target);
    return ok;
}

// Renders, converts to NV12 on the GPU and reads both planes back in one go. True means that the
// buffer was filled; when the source could not be drawn or the packing program not built, the
// buffer is untouched.
bool gpuRenderNV12(const Node& root, const Box& bounds, bool linear, PixelBuffer& buffer) {
    GpuThread* thread = GpuThread::current();
    // One RGBA texel carries four bytes of the buffer, so a row must divide into whole texels.
    if (!thread || !validBounds(bounds) || buffer.bytesPerRow(0) % 4 != 0) return false;
    int w = int(bounds.x1 - bounds.x0), h = int(bounds.y1 - bounds.y0);
    // A buffer with 1920 bytes a row, 1080 luma rows and 540 chroma rows needs a target of 480 ×
    // 1620.
    int packWidth = int(buffer.bytesPerRow(0) / 4), packHeight = buffer.height() + buffer.planeHeight(1);
    unsigned packed = thread->scratchTexture(packWidth, packHeight, GL_RGBA8);
    unsigned rgba = 0;
    GpuProgram* pack = nullptr;
    {
        GpuRender render(*thread);
        // A stack of layers is composited in the working space and encoded by the packing pass
        // itself; anything else is drawn and encoded in one pass first.
        std::optional<Leaf> source;
        std::vector<LayerPass> layers;
        bool layered = GpuRender::flattenLayers(root, layers);
        if (layered) {
            source = render.materialize(root, bounds);
        } else {
            rgba = thread->scratchTexture(w, h, GL_RGBA8);
            if (outputPass(render, root, bounds, OutputOptions{linear, false}, rgba))
                source = Leaf{rgba, bounds, true, true};
        }
        // The source's kind is fixed per program: the rasteriser runs both sides of a branch.
        if (source)
            pack = thread->program(std::string(kShaderPrelude) +
                                       (layered ? "#define LINEAR_SOURCE 1\n" : "#define LINEAR_SOURCE 0\n") +
                                       kPackNV12,
                                   2, 1);
        if (pack) {
            glBindFramebuffer(GL_FRAMEBUFFER, thread->framebuffer());
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, packed, 0);
            glViewport(0, 0, packWidth, packHeight);
            glUseProgram(pack->name());
            // The height is also the row where the shader changes from luma to chroma: at 1080,
            // target row 1080 is the first chroma row and averages picture rows 0 and 1. Pixels
            // asked for beyond the right or bottom edge repeat the last one, which fills the
            // padding of a row.
            glUniform2f(pack->uniform(0), float(w), float(std::min(h, buffer.height())));
            // The composited texture has its bottom row first and needs the flip; the picture from
            // outputPass has its top row first and is encoded already.
            glUniform3f(pack->uniform(1), layered ? 1.0f : 0.0f, layered ? 1.0f : 0.0f, linear ? 1.0f : 0.0f);
            glActiveTexture(GL_TEXTURE0);
            glBindTexture(GL_TEXTURE_2D, source->texture);
            glUniform1i(pack->sampler(0), 0);
            glDrawArrays(GL_TRIANGLES, 0, 3);
            // A single read fills the buffer from the start of the luma plane, so it relies on the
            // chroma plane following directly with the same number of bytes a row.
            glReadPixels(0, 0, packWidth, packHeight, GL_RGBA, GL_UNSIGNED_BYTE, buffer.baseAddress(0));
        }
    }
    // This texture was borrowed here and not by the GpuRender, so its destructor does not return
    // it. It is 0 when the layers were composited instead.
    if (rgba) thread->releaseScratch(rgba);
    thread->releaseScratch(packed);
    return pack != nullptr;
}

// Renders into a texture of the caller's, which must already have the size of the bounds. The wait
// at the end lets other contexts sample it once this returns.
bool gpuRenderTexture(const Node& root, const Box& bounds, unsigned texture) {
    GpuThread* thread = GpuThread::current();
    if (!thread || !validBounds(bounds)) return false;
    bool ok;
    {
        GpuRender render(*thread);
        ok = outputPass(render, root, bounds, OutputOptions{}, texture);
    }
    glFinish();
    return ok;
}

// Compiles a kernel on its own to find errors before it is drawn with. Without a context there is
// nothing to check against, and the answer is true with the log unchanged.
bool gpuCheckKernel(const KernelSource& kernel, std::string& log) {
    GpuThread* thread = GpuThread::current();
    if (!thread) return true;
    std::string source = std::string(kShaderPrelude);
    // A general kernel refers to src0, src1, …, which exist only inside a real tree, so simple
    // macros fill in for them here. A kernel that uses src8 or higher does not pass.
    for (int i = 0; i < 8; ++i)
        source += fmt::format("#define src{}(q) vec4(q, 0.0, 0.0)\n", i);
    source += kernel.source + "\nvoid main() { fragColor = vec4(0.0); }\n";
    // Built directly and not through the thread's cache, so that the log reaches the caller and
    // the trial program is freed on return.
    auto program = buildProgram(source, 0, 0, log);
    return program != nullptr;
}

// Uploads the bytes unchanged, without decoding or flipping them, and returns a texture the caller
// has to free, or 0 for an empty bitmap or a thread without a context. The pixels must be tightly
// packed, 4 bytes each.
unsigned gpuUploadTexture(const Bitmap& bitmap) {
    GpuThread* thread = GpuThread::current();
    if (!thread || bitmap.width <= 0 || bitmap.height <= 0) return 0;
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, bitmap.width, bitmap.height);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, bitmap.width, bitmap.height, GL_RGBA, GL_UNSIGNED_BYTE,
                    bitmap.pixels.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Other threads' contexts may sample it as soon as this returns.
    glFinish();
    return texture;
}

} // namespace divezuz::image_detail
