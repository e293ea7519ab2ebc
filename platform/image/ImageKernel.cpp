/*
 * Wraps custom kernels as recipe nodes. `make` bundles the text with its CPU form and, where the
 * GPU draws, checks that it compiles; `apply` then records the extent and arguments for a later
 * render. Colour kernels become a single node, while general kernels get intermediates for their
 * inputs and for their own result.
 */
#include "platform/image/ImageKernel.h"

#include "platform/image/GpuDevice.h"
#include "platform/image/ImageRecipe.h"
#include "platform/image/ImageRectConversion.h"
#include "platform/image/ImageRenderer.h"
#include "platform/image/RendererChoice.h"

#include <algorithm>
#include <cmath>

namespace divezuz {

using namespace image_detail;

namespace {

// Sorts arguments into two lists: images go to `inputs`, and every argument, image or not, takes a
// slot in `arguments` and `argumentSizes`. A size of 0 marks an image, so the original order can
// be recovered.
std::shared_ptr<Node> kernelNode(Step step, const Rect& extent,
                                 const std::shared_ptr<const KernelSource>& source,
                                 const std::vector<KernelArgument>& arguments, bool materializeInputs) {
    auto node = std::make_shared<Node>();
    node->step = step;
    node->extent = toBox(extent);
    node->kernel = source;
    for (const auto& argument : arguments) {
        if (auto image = std::get_if<Image>(&argument)) {
            NodeRef input = image->node();
            if (materializeInputs) {
                // A general kernel may sample its input at other positions, so the input is drawn
                // to an intermediate first.
                auto m = std::make_shared<Node>();
                m->step = Step::materialize;
                m->extent = input->extent;
                m->inputs = {input};
                input = m;
            }
            node->inputs.push_back(input);
            node->arguments.push_back({});
            node->argumentSizes.push_back(0); // an image, in its place among the arguments
            continue;
        }
        std::array<float, 4> v{};
        int size = 0;
        // Numbers are padded with zeros to four floats and keep their real length: a two-element
        // {3, 4} is stored as 3, 4, 0, 0 with size 2.
        std::visit(
            [&](const auto& value) {
                using T = std::decay_t<decltype(value)>;
                if constexpr (std::is_same_v<T, double>) {
                    v[0] = float(value);
                    size = 1;
                } else if constexpr (!std::is_same_v<T, Image>) {
                    for (std::size_t i = 0; i < value.size(); ++i)
                        v[i] = float(value[i]);
                    size = int(value.size());
                }
            },
            argument);
        node->arguments.push_back(v);
        node->argumentSizes.push_back(size);
    }
    return node;
}

} // namespace

std::expected<std::shared_ptr<ImageKernel>, ImageError>
ImageKernel::make(Kind kind, std::string name, std::string source, CpuKernelForm cpu) {
    auto text = std::make_shared<KernelSource>();
    text->cpu = cpu;
    text->name = std::move(name);
    text->source = std::move(source);
    text->general = kind == Kind::general;
    auto kernel = std::make_shared<ImageKernel>(kind, text);
    // The text is only ever compiled where OpenGL ES draws.
    if (!rendererChoice().gpu) return kernel;
    std::string log;
    // On failure the finished kernel is dropped and the compiler log travels back as the error's
    // detail.
    if (!gpuCheckKernel(*text, log))
        return std::unexpected(ImageError{ImageError::Kind::shaderCompile, 0, 0, log});
    return kernel;
}

// A kernel of the wrong kind, or an empty extent, gives the empty picture rather than an error.
Image ImageKernel::apply(const Rect& extent, const std::vector<KernelArgument>& arguments) const {
    if (kind_ != Kind::color) return Image();
    auto node = kernelNode(Step::colorKernel, extent, source_, arguments, false);
    if (node->extent.isEmpty()) return Image();
    return Image(node);
}

Image ImageKernel::apply(const Rect& extent, const std::function<Rect(int, const Rect&)>& roi,
                         const std::vector<KernelArgument>& arguments) const {
    if (kind_ != Kind::general) return Image();
    auto node = kernelNode(Step::generalKernel, extent, source_, arguments, true);
    if (node->extent.isEmpty()) return Image();
    // The callback is copied into the node because it is called after this function has returned;
    // the wrapper converts between the renderer's boxes and the caller's rectangles. With no
    // callback, the node's `roi` is left unset.
    if (roi)
        node->roi = [roi](int input, const Box& destination) {
            return toBox(roi(input, toRect(destination)));
        };
    // The kernel is the root of its own pass.
    auto outer = std::make_shared<Node>();
    outer->step = Step::materialize;
    outer->extent = node->extent;
    outer->inputs = {node};
    return Image(outer);
}

} // namespace divezuz
