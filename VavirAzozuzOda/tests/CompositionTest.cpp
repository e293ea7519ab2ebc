#include "CompositionFixture.h"

#include "VavirAzozuzOda/compositor/FrameComposition.h"

#include "platform/image/ImageKernel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

namespace divezuz {
namespace {

using namespace testing;

/// A source whose picture the test makes itself.
class PictureSource final : public VideoSource {
public:
    PictureSource(Image image, Size native)
        : id_(Uuid::random()), image_(std::move(image)), native_(native) {}
    Uuid id() const override { return id_; }
    Size nativeSize() const override { return native_; }
    std::optional<Image> image(const SourceTime&) const override { return image_; }
    void shownAt(double across, double up) const override {
        std::lock_guard lock(mutex_);
        shown_.push_back({across, up});
    }
    std::vector<std::pair<double, double>> shown() const {
        std::lock_guard lock(mutex_);
        return shown_;
    }

private:
    Uuid id_;
    Image image_;
    Size native_;
    mutable std::mutex mutex_;
    mutable std::vector<std::pair<double, double>> shown_;
};

/// Left half red, right half green, `w` × `h`.
Image twoTone(double w, double h) {
    Image left = Image::constant(Color{1, 0, 0, 1}).croppedTo(Rect(0, 0, w / 2, h));
    Image right = Image::constant(Color{0, 1, 0, 1}).croppedTo(Rect(w / 2, 0, w / 2, h));
    return right.compositedOver(left);
}

/// Pixels of the picture that a render asked for.
std::atomic<long> g_asked{0};

/// `picture` through a colour kernel that counts every pixel asked of it in g_asked.
Image countingAsked(const Image& picture) {
    static const auto kernel = *ImageKernel::make(
        ImageKernel::Kind::color, "askedFor", "vec4 askedFor(vec4 a) { return a; }",
        {[](const float* const* images, const std::array<float, 4>*, int count, float* out) {
             g_asked.fetch_add(count, std::memory_order_relaxed);
             std::copy(images[0], images[0] + 4 * count, out);
         },
         nullptr});
    return kernel->apply(picture.extent(), {picture});
}

class Composition : public ::testing::Test {
protected:
    Bitmap compose(const Uuid& sceneID, int w = 64, int h = 32) {
        Compositor compositor(RenderClock::host(), ImageContext::Renderer::cpu);
        compositor.setCollection(doc.collection);
        Image image = compositor.composite(doc.find(sceneID), doc.live, CanvasID::landscape,
                                           Size{double(w), double(h)}, SourceTime{}, Color::black());
        return drawCPU(image, w, h);
    }
    Uuid picture(Image image, Size native) {
        auto source = std::make_shared<PictureSource>(std::move(image), native);
        doc.live[source->id()] = source;
        doc.collection.sources.emplace_back(source->id(), "picture", SourceKind::mediaFile);
        return source->id();
    }
    const PictureSource& pictureSource(const Uuid& id) {
        return static_cast<const PictureSource&>(*doc.live.at(id));
    }

    Document doc;
};

TEST_F(Composition, FirstItemIsTheBottomLayer) {
    Uuid s = doc.scene("Stack");
    doc.add(s, doc.color("#FF0000"), box(0, 0, 1, 1));
    doc.add(s, doc.color("#00FF00"), box(0, 0, 0.5, 1));
    doc.add(s, doc.color("#0000FF"), box(0.25, 0, 0.5, 1));
    Bitmap b = compose(s);
    EXPECT_EQ(at(b, 4, 16), kGreen);
    EXPECT_EQ(at(b, 31, 16), kBlue);
    EXPECT_EQ(at(b, 60, 16), kRed);
}

TEST_F(Composition, CropsChooseThePartOfTheSource) {
    Uuid tone = picture(twoTone(64, 32), {64, 32});
    struct Case {
        EdgeCrop crop;
        RGBA everywhere;
    } cases[] = {{{0, 0, 0.5, 0}, kRed}, {{0.5, 0, 0, 0}, kGreen}};
    for (const auto& c : cases) {
        Uuid s = doc.scene("Crop");
        ItemLayout l = box(0, 0, 1, 1);
        l.crop = c.crop;
        doc.add(s, tone, l);
        Bitmap b = compose(s);
        EXPECT_EQ(at(b, 2, 2), c.everywhere);
        EXPECT_EQ(at(b, 61, 29), c.everywhere);
    }
}

TEST_F(Composition, FitsKeepOrFillTheBox) {
    // A 2:1 source in a square box of 32 × 32 pixels on a 64 × 32 canvas.
    Uuid red = doc.color("#FF0000", {64, 32});
    Uuid fitScene = doc.scene("Fit");
    doc.add(fitScene, red, box(0.25, 0, 0.5, 1, BoundsType::fit));
    Bitmap fit = compose(fitScene);
    EXPECT_EQ(at(fit, 32, 16), kRed);
    EXPECT_EQ(at(fit, 32, 2), kBlack) << "bars above and below stay empty";
    EXPECT_EQ(at(fit, 32, 29), kBlack);
    EXPECT_EQ(at(fit, 4, 16), kBlack);

    Uuid fillScene = doc.scene("Fill");
    doc.add(fillScene, red, box(0.25, 0, 0.5, 1, BoundsType::fill));
    Bitmap fill = compose(fillScene);
    EXPECT_EQ(at(fill, 32, 2), kRed);
    EXPECT_EQ(at(fill, 4, 16), kBlack) << "overflow is cut at the box";
    EXPECT_EQ(at(fill, 60, 16), kBlack);
}

TEST_F(Composition, OpacityRoundedCornersAndHiddenItems) {
    Uuid white = doc.color("#FFFFFF");
    Uuid s = doc.scene("Looks");
    ItemLayout half = box(0, 0, 0.5, 1);
    half.opacity = 0.5;
    doc.add(s, white, half);
    ItemLayout round = box(0.5, 0, 0.5, 1);
    round.cornerRadius = 0.5;
    doc.add(s, white, round);
    Bitmap b = compose(s);
    RGBA blended = at(b, 8, 16);
    EXPECT_GT(blended[0], 20);
    EXPECT_LT(blended[0], 235);
    EXPECT_EQ(blended[3], 255);
    EXPECT_EQ(at(b, 48, 16), (RGBA{255, 255, 255, 255}));
    EXPECT_EQ(at(b, 33, 0), kBlack) << "the rounded corner leaves the background";

    for (ItemLayout hidden : {ItemLayout::hidden(), box(0, 0, 1, 1)}) {
        if (hidden.visible) hidden.opacity = 0.0005;
        Uuid h = doc.scene("Hidden");
        doc.add(h, white, hidden);
        EXPECT_EQ(at(compose(h), 32, 16), kBlack);
    }
}

TEST_F(Composition, MissingPiecesAreLeftOut) {
    Uuid s = doc.scene("Gaps");
    doc.add(s, doc.color("#FF0000"), box(0, 0, 1, 1));
    doc.add(s, doc.missing(), box(0, 0, 1, 1));
    doc.add(s, doc.nested(Uuid::random()), box(0, 0, 1, 1));
    SourceDescriptor noScene(Uuid::random(), "no scene", SourceKind::scene);
    doc.collection.sources.push_back(noScene);
    doc.add(s, noScene.id, box(0, 0, 1, 1));
    doc.add(s, Uuid::random(), box(0, 0, 1, 1));
    doc.add(s, doc.color("#00FF00"), box(0.5, 0, 0.5, 1));
    Bitmap b = compose(s);
    EXPECT_EQ(at(b, 10, 16), kRed);
    EXPECT_EQ(at(b, 50, 16), kGreen);
}

TEST_F(Composition, PicturesAreMovedToTheOriginAndGeneratorsCutToTheirSize) {
    Uuid offset = picture(Image::constant(Color{1, 0, 0, 1}).croppedTo(Rect(100, 50, 20, 10)), {20, 10});
    Uuid generator = picture(Image::constant(Color{0, 1, 0, 1}), {64, 32});
    Uuid s = doc.scene("Odd pictures");
    doc.add(s, offset, box(0, 0, 0.5, 1));
    ItemLayout keep = box(0.5, 0, 0.5, 1, BoundsType::none);
    keep.scale = 0.25; // 16 × 8 pixels from the top-left corner of the box
    doc.add(s, generator, keep);
    Bitmap b = compose(s);
    EXPECT_EQ(at(b, 1, 1), kRed);
    EXPECT_EQ(at(b, 30, 30), kRed);
    EXPECT_EQ(at(b, 33, 1), kGreen);
    EXPECT_EQ(at(b, 47, 7), kGreen);
    EXPECT_EQ(at(b, 49, 9), kBlack) << "the generator is cut to its native size";
}

TEST_F(Composition, NestedSceneIsPlacedLikeAnyPicture) {
    Uuid inner = doc.scene("Inner");
    doc.add(inner, doc.color("#00FF00"), box(0, 0, 0.5, 1));
    Uuid outer = doc.scene("Outer");
    doc.add(outer, doc.color("#FF0000"), box(0, 0, 1, 1));
    doc.add(outer, doc.nested(inner), box(0.5, 0, 0.5, 1));
    Bitmap b = compose(outer);
    EXPECT_EQ(at(b, 10, 16), kRed);
    EXPECT_EQ(at(b, 36, 16), kGreen) << "the inner scene's left half lands in the outer's third quarter";
    EXPECT_EQ(at(b, 46, 16), kGreen);
    EXPECT_EQ(at(b, 52, 16), kRed) << "where the inner scene is empty the outer shows through";
}

TEST_F(Composition, GroupShowsOnlyItsBoundsMovedToTheOrigin) {
    Uuid group = doc.scene("Group", true);
    doc.find(group).groupBounds[CanvasID::landscape] = NormRect{0.5, 0, 0.5, 1};
    doc.add(group, doc.color("#0000FF"), box(0.5, 0, 0.25, 1));
    doc.add(group, doc.color("#FF0000"), box(0, 0, 0.5, 1)); // outside the bounds
    Uuid s = doc.scene("Parent");
    doc.add(s, doc.nested(group, SourceKind::group), box(0, 0, 0.5, 1));
    Bitmap b = compose(s);
    EXPECT_EQ(at(b, 4, 16), kBlue);
    EXPECT_EQ(at(b, 14, 16), kBlue);
    EXPECT_EQ(at(b, 20, 16), kBlack) << "the group's empty half is transparent";
    EXPECT_EQ(at(b, 40, 16), kBlack) << "nothing outside the bounds is drawn";

    // Bounds of width 0 still give a 1-pixel-wide picture.
    doc.find(group).groupBounds[CanvasID::landscape] = NormRect{0.5, 0, 0, 1};
    RenderContext context;
    auto scenes = std::make_shared<SceneTable>();
    for (const auto& scene : doc.collection.scenes)
        scenes->emplace(scene.id, scene);
    auto descriptors = std::make_shared<DescriptorTable>();
    for (const auto& d : doc.collection.sources)
        descriptors->emplace(d.id, d);
    context.scenes = scenes;
    context.descriptors = descriptors;
    context.sources = std::make_shared<SourceTable>(doc.live);
    context.size = {64, 32};
    auto item = renderItem(doc.find(s).items[0].sourceID, context);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->width, 1);
    EXPECT_EQ(item->height, 32);
}

TEST_F(Composition, CyclesDrawEachSceneOnce) {
    Uuid a = doc.scene("A");
    Uuid b = doc.scene("B");
    doc.add(a, doc.color("#FF0000"), box(0, 0, 0.25, 1));
    doc.add(a, doc.nested(b), box(0, 0, 1, 1));
    doc.add(b, doc.color("#00FF00"), box(0.75, 0, 0.25, 1));
    doc.add(b, doc.nested(a), box(0.5, 0, 0.5, 1));
    Bitmap pixels = compose(a);
    EXPECT_EQ(at(pixels, 4, 16), kRed);
    EXPECT_EQ(at(pixels, 36, 16), kBlack) << "the inner A is left out";
    EXPECT_EQ(at(pixels, 60, 16), kGreen);
}

TEST_F(Composition, EightLevelsBelowTheTopAreDrawnAndNoMore) {
    // Scene k (1…9) draws a stripe in column k and holds scene k + 1 over the whole canvas.
    std::vector<Uuid> chain;
    for (int k = 0; k <= 9; ++k)
        chain.push_back(doc.scene("Level " + std::to_string(k)));
    Uuid stripe = doc.color("#00FF00");
    for (int k = 0; k <= 9; ++k) {
        if (k > 0) doc.add(chain[std::size_t(k)], stripe, box(k / 10.0, 0, 0.1, 1));
        if (k < 9) doc.add(chain[std::size_t(k)], doc.nested(chain[std::size_t(k + 1)]), box(0, 0, 1, 1));
    }
    Bitmap b = compose(chain[0], 100, 10);
    EXPECT_EQ(at(b, 5, 5), kBlack);
    for (int k = 1; k <= 8; ++k)
        EXPECT_EQ(at(b, k * 10 + 5, 5), kGreen) << "level " << k;
    EXPECT_EQ(at(b, 95, 5), kBlack) << "the ninth level is left out";
}

// A filtered picture shown well below its size is filtered at about the size it is shown at: the filters ask
// the picture for about the pixels it covers on the canvas, not for all of its own, and it lands where and
// as it would filtered whole. Shown at its own size, it is filtered at that size.
TEST_F(Composition, AFilteredPictureShownSmallerIsFilteredAtTheSizeItIsShownAt) {
    constexpr int w = 128, h = 64;
    const Uuid scene = doc.scene("filtered");
    const Uuid id = picture(countingAsked(twoTone(1024, 512)), Size{1024, 512});
    FilterSpec blur(FilterKind::blur, "Blur");
    blur.params["radius"] = 16;
    FilterSpec corners(FilterKind::roundedCorners, "Rounded Corners");
    corners.params["radius"] = 64;
    doc.collection.sources.back().filters = std::vector<FilterSpec>{blur, corners};
    doc.add(scene, id, box(0.25, 0.25, 0.5, 0.5, BoundsType::stretch)); // 64 × 32 on the canvas

    g_asked = 0;
    const Bitmap shown = compose(scene, w, h);
    EXPECT_LE(g_asked, 4 * 64 * 32) << "the picture's own " << 1024 * 512 << " pixels filtered";
    EXPECT_GT(g_asked, 0);
    // The box's middle row: red on its left half, green on its right, nothing outside it; its corners cut
    // round at the radius made smaller with the picture (4 canvas pixels).
    EXPECT_EQ(at(shown, 36, 32), kRed);
    EXPECT_EQ(at(shown, 92, 32), kGreen);
    EXPECT_EQ(at(shown, 30, 32), kBlack);
    EXPECT_EQ(at(shown, 97, 32), kBlack);
    EXPECT_LT(at(shown, 32, 16)[0], 40) << "the corner, rounded";
    EXPECT_EQ(at(shown, 36, 20), kRed) << "inside the rounding";

    doc.find(scene).items.clear();
    doc.add(scene, id, box(0, 0, 8, 8, BoundsType::none)); // at its own size
    g_asked = 0;
    compose(scene, w, h);
    EXPECT_GE(g_asked, 128 * 64) << "at its own size, what the canvas shows of it is filtered as it is";
}

TEST_F(Composition, APictureShownAboveHalfItsAreaIsFilteredAtItsOwnSize) {
    constexpr int w = 256, h = 128;
    const Uuid scene = doc.scene("filtered");
    const Uuid id = picture(countingAsked(twoTone(w, h)), Size{w, h});
    FilterSpec blur(FilterKind::blur, "Blur");
    blur.params["radius"] = 4;
    doc.collection.sources.back().filters = std::vector<FilterSpec>{blur};
    // The side shown, and whether the picture's own pixels are all filtered: made smaller only where that
    // spares more than half of them.
    for (const auto& [side, ownSize] : {std::pair{0.9, true}, {0.72, true}, {0.68, false}, {0.5, false}}) {
        doc.find(scene).items.clear();
        doc.add(scene, id, box(0, 0, side, side, BoundsType::stretch));
        g_asked = 0;
        compose(scene, w, h);
        if (ownSize)
            EXPECT_GE(g_asked, w * h) << "shown at " << side << " of its sides";
        else
            EXPECT_LT(g_asked, w * h * 3 / 4) << "shown at " << side << " of its sides";
    }
}

} // namespace
} // namespace divezuz

namespace divezuz {
namespace {

// Each use tells the source how small it draws the picture, so that a decoded clip can be made at that
// size: the placement's scale on each side of the picture, turned or not, and whole where the picture is
// placed again (inside a nested scene or a group) or drawn larger than its size.
TEST_F(Composition, EachUseSaysHowSmallItDrawsThePicture) {
    struct Case {
        const char* name;
        ItemLayout layout;
        bool nested;
        std::pair<double, double> said;
    };
    ItemLayout turned = box(0, 0, 0.25, 0.5);
    turned.rotation = 90;
    const Case cases[] = {
        {"a quarter across, half up", box(0, 0, 0.25, 0.5), false, {0.25, 0.5}},
        {"fitted into a square", box(0.25, 0, 0.5, 1, BoundsType::fit), false, {0.5, 0.5}},
        {"turned", turned, false, {0.25, 0.5}},
        {"larger than its size", box(0, 0, 2, 2), false, {1, 1}},
        {"inside a nested scene", box(0, 0, 0.25, 0.25), true, {1, 1}},
    };
    for (const Case& c : cases) {
        const Uuid id = picture(twoTone(64, 32), {64, 32});
        const Uuid top = doc.scene("Top");
        if (c.nested) {
            const Uuid inner = doc.scene("Inner");
            doc.add(inner, id, c.layout);
            doc.add(top, doc.nested(inner), box(0, 0, 1, 1));
        } else {
            doc.add(top, id, c.layout);
        }
        compose(top);
        const auto shown = pictureSource(id).shown();
        ASSERT_EQ(shown.size(), 1u) << c.name;
        EXPECT_NEAR(shown[0].first, c.said.first, 1e-9) << c.name;
        EXPECT_NEAR(shown[0].second, c.said.second, 1e-9) << c.name;
    }
}

} // namespace
} // namespace divezuz
