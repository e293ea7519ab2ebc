/*
 * Checks that layers can be grouped, ungrouped and have their group refitted without moving on the
 * screen. The tests build a scene through Studio, record where the layers' corners are drawn,
 * change the structure and compare the corners again. Layouts are fractions of the canvas, and a
 * layer can have one for each canvas, so the work is checked on a wide and on a tall canvas.
 * Further tests cover what is created, what is passed on to children and which requests must leave
 * the collection unchanged.
 */
#include "VavirAzozuzOda/geometry/GroupMath.h"
#include "VavirAzozuzOda/geometry/LayoutMath.h"
#include "VavirAzozuzOda/geometry/SceneGraph.h"
#include "VavirAzozuzOda/geometry/SceneGrouping.h"

#include "VavirAzozuzOda/tests/LayoutBoxes.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <stdexcept>
#include <utility>

using namespace divezuz;
using divezuz::testing::box;

namespace {

// The two canvases swap width and height, so mixing up axes or canvases gives a visible error.
// Rotation in particular has to be worked out in pixels, since the same fraction is a different
// length on each axis.
constexpr Size landscapeSize{1920, 1080};
constexpr Size verticalSize{1080, 1920};
const CanvasSizes canvasSizes{{CanvasID::landscape, landscapeSize}, {CanvasID::vertical, verticalSize}};

// Works on its own copy, so a layout can be turned inside a call without changing the one passed
// in.
ItemLayout rotated(ItemLayout l, double degrees) {
    l.rotation = degrees;
    return l;
}

/// A scene "Main" with layers of every shape the geometry treats differently, on both canvases, and
/// the native sizes of their sources.
struct Studio {
    // Sources, scenes and layers all live in this one collection, which group and ungroup change
    // in place.
    SceneCollection collection;
    Uuid mainID = Uuid::random();
    std::map<Uuid, Size> sizes;
    // Captures this, so a Studio must not be copied or moved: the copy's lookup would still read
    // the sizes of the first one. Sources without a size give an empty optional.
    NativeSizeLookup native = [this](const Uuid& id) -> std::optional<Size> {
        auto it = sizes.find(id);
        return it == sizes.end() ? std::nullopt : std::optional<Size>(it->second);
    };

    Studio() { collection.scenes.push_back(StudioScene{mainID, "Main", {}, false, {}}); }

    // Main is the first scene and groups add theirs at the back, so this keeps finding it. The
    // reference may not survive a call that adds a scene.
    StudioScene& main() { return collection.scenes.front(); }

    // Adds a source and a layer that shows it, on top of the layers already there. It returns the
    // layer's id, while the native size is stored under the source's id, because that is what the
    // lookup receives.
    Uuid add(const ItemLayout& landscape, const ItemLayout& vertical, std::optional<Size> nativeSize = {}) {
        SourceDescriptor source(Uuid::random(), "layer", SourceKind::image);
        collection.sources.push_back(source);
        if (nativeSize) sizes[source.id] = *nativeSize;
        SceneItem item(Uuid::random(), source.id, landscape, vertical);
        main().items.push_back(item);
        return item.id;
    }

    /// Only a landscape layout: the vertical canvas shows the layer full-canvas.
    Uuid addLandscapeOnly(const ItemLayout& landscape) {
        // The constructor takes both layouts, so the landscape one stands in for the vertical one
        // until it is erased.
        const Uuid id = add(landscape, landscape);
        main().items.back().layouts.erase(CanvasID::vertical);
        return id;
    }
};

using Corners = std::array<Point, 4>;

/// Where an item's corners are on the screen: its box in its own scene, carried out through every
/// enclosing group the way the canvas editor places it.
Corners screenCorners(const SceneCollection& collection, const Uuid& itemID, CanvasID canvas,
                      const NativeSizeLookup& native) {
    const Size size = canvasSizes.at(canvas);
    // Searches by layer id, because grouping moves layers to other scenes. The item has to exist,
    // as the result is used without a check.
    const StudioScene* scene = SceneGraph::scene(itemID, collection);
    const SceneItem* item = nullptr;
    for (const auto& i : scene->items)
        if (i.id == itemID) item = &i;
    Corners corners =
        LayoutMath::geometry(item->layout(canvas), size, nativeSize(native, item->sourceID)).corners();
    // Walks from the innermost scene outwards, applying one group's transform at each step, until
    // it reaches a scene that isn't a group. Each group scene on the way must be shown by some
    // layer, or there is no parent to go on with.
    while (scene->isGroup) {
        const auto shown = SceneGraph::groupItem(scene->id, collection);
        // Maps the group's content bounds onto the box of the layer that shows it, in pixels of
        // this canvas.
        const AffineTransform t =
            GroupMath::contentToCanvas(scene->bounds(canvas), shown->item->layout(canvas), size);
        for (Point& p : corners)
            p = p.applying(t);
        scene = shown->parent;
    }
    return corners;
}

std::map<std::pair<Uuid, CanvasID>, Corners> placements(const SceneCollection& collection,
                                                        const std::vector<Uuid>& items,
                                                        const NativeSizeLookup& native) {
    // Keyed by layer and canvas, so two snapshots can be compared even if the layers have changed
    // scene or order in between.
    std::map<std::pair<Uuid, CanvasID>, Corners> result;
    for (const Uuid& id : items)
        for (CanvasID canvas : allCanvasIDs)
            result[{id, canvas}] = screenCorners(collection, id, canvas, native);
    return result;
}

/// Within 1e-9 of the canvas's size on each axis.
void expectSamePlacements(const std::map<std::pair<Uuid, CanvasID>, Corners>& before,
                          const std::map<std::pair<Uuid, CanvasID>, Corners>& after) {
    // Stops on different counts, since the loop looks up each earlier key in the later map.
    ASSERT_EQ(before.size(), after.size());
    for (const auto& [key, corners] : before) {
        const Size size = canvasSizes.at(key.second);
        const Corners& moved = after.at(key);
        // Compares corner by corner in order, so a layer that is turned by 180 degrees or mirrored
        // fails even though it covers the same area.
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_NEAR(moved[i].x, corners[i].x, 1e-9 * size.width)
                << toString(key.second) << " corner " << i;
            EXPECT_NEAR(moved[i].y, corners[i].y, 1e-9 * size.height)
                << toString(key.second) << " corner " << i;
        }
    }
}

// Compares the values that arithmetic produces with a tolerance and those that must be carried
// over untouched exactly. Rotation has a limit of its own because it is in degrees, not a
// fraction.
void expectLayoutNear(const ItemLayout& actual, const ItemLayout& expected, double tolerance = 1e-12) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.width, expected.width, tolerance);
    EXPECT_NEAR(actual.height, expected.height, tolerance);
    EXPECT_NEAR(actual.rotation, expected.rotation, 1e-9);
    EXPECT_NEAR(actual.scale, expected.scale, tolerance);
    EXPECT_NEAR(actual.opacity, expected.opacity, tolerance);
    EXPECT_EQ(actual.fit, expected.fit);
    EXPECT_EQ(actual.crop, expected.crop);
    EXPECT_EQ(actual.visible, expected.visible);
    EXPECT_EQ(actual.cornerRadius, expected.cornerRadius);
}

// Lists the layers from bottom to top, the order in which the scene stores them.
std::vector<Uuid> itemIDs(const StudioScene& scene) {
    std::vector<Uuid> ids;
    for (const auto& item : scene.items)
        ids.push_back(item.id);
    return ids;
}

// Looks through all scenes, since a grouped layer lives in the group's scene. The reference points
// into the collection and ends with the next change that moves or removes the layer.
const SceneItem& itemIn(const SceneCollection& collection, const Uuid& id) {
    for (const auto& s : collection.scenes)
        for (const auto& item : s.items)
            if (item.id == id) return item;
    // Throws instead of returning a null, so a wrong id ends the test with a message.
    throw std::logic_error("no such item");
}

SceneItem& itemIn(SceneCollection& collection, const Uuid& id) {
    // as_const selects the overload above; without it this function would call itself forever.
    // Casting const away is valid because the caller passed a collection that may be changed.
    return const_cast<SceneItem&>(itemIn(std::as_const(collection), id));
}

} // namespace

TEST(Groups, GroupingAndUngroupingMoveNothingOnEitherCanvas) {
    Studio studio;
    // A layer of this type is drawn at its native size times its scale, so its stored width and
    // height don't say how large it is. The crop makes its edges uneven as well.
    ItemLayout croppedNone = box(0.6, 0.1, 0.2, 0.2, BoundsType::none);
    croppedNone.crop = {0.1, 0.2, 0.05, 0};
    croppedNone.scale = 0.3;
    ItemLayout faded = rotated(box(0.2, 0.55, 0.3, 0.2, BoundsType::fit), 200);
    faded.opacity = 0.6;
    faded.cornerRadius = 0.1;
    // The background, b and top are not picked. They show whether the order around the group stays
    // right.
    const Uuid background = studio.add(ItemLayout::full(), ItemLayout::full());
    const Uuid a = studio.add(box(0.1, 0.1, 0.3, 0.3), rotated(box(0.1, 0.6, 0.5, 0.2), 30));
    const Uuid b =
        studio.add(rotated(box(0.5, 0.4, 0.25, 0.1), 45), box(0.2, 0.1, 0.6, 0.3, BoundsType::fill));
    const Uuid c = studio.add(croppedNone, rotated(croppedNone, 315), Size{1280, 720});
    const Uuid d = studio.add(faded, faded);
    const Uuid e = studio.addLandscapeOnly(box(0.7, 0.7, 0.2, 0.2));
    const Uuid top = studio.add(box(0, 0, 0.1, 0.1), box(0, 0, 0.1, 0.1));
    // A full copy, so that sources and layouts can be compared after the round trip.
    const SceneCollection original = studio.collection;
    const std::vector<Uuid> picked = {a, c, d, e};
    const auto before = placements(studio.collection, picked, studio.native);

    // The ids are passed out of order on purpose: the children have to keep the scene's order and
    // not that of the list.
    const auto groupID =
        group(studio.collection, {e, a, d, c}, studio.mainID, "Group 1", canvasSizes, studio.native);
    ASSERT_TRUE(groupID);
    // The topmost picked layer is e, just below top, so the group lands between b and top.
    EXPECT_EQ(itemIDs(studio.main()), (std::vector<Uuid>{background, b, *groupID, top}))
        << "the group takes the place of the topmost picked layer";
    expectSamePlacements(before, placements(studio.collection, picked, studio.native));

    const std::vector<Uuid> children =
        ungroup(studio.collection, *groupID, studio.mainID, canvasSizes, studio.native);
    EXPECT_EQ(children, (std::vector<Uuid>{a, c, d, e})) << "children keep their relative order";
    // The order is not the first one: b now lies below a, because the children come back at the
    // place of the group.
    EXPECT_EQ(itemIDs(studio.main()), (std::vector<Uuid>{background, b, a, c, d, e, top}));
    expectSamePlacements(before, placements(studio.collection, picked, studio.native));

    // The group's scene and source are gone again, and each child's layouts came back.
    EXPECT_EQ(studio.collection.scenes.size(), original.scenes.size());
    EXPECT_EQ(studio.collection.sources, original.sources);
    for (const Uuid& id : picked) {
        const SceneItem& was = itemIn(original, id);
        const SceneItem& now = itemIn(studio.collection, id);
        EXPECT_EQ(now.sourceID, was.sourceID);
        for (CanvasID canvas : allCanvasIDs) {
            SCOPED_TRACE(toString(canvas));
            ItemLayout expected = was.layout(canvas);
            // A none layer's stored size is not what it draws; ungrouping writes the drawn size back.
            const Size size = canvasSizes.at(canvas);
            // The expected size is worked out with the geometry code and then written as fractions
            // of the canvas; the other values are expected as they were.
            const Rect drawn = LayoutMath::geometry(expected, size, studio.native(was.sourceID)).rect;
            expected.width = drawn.width() / size.width;
            expected.height = drawn.height() / size.height;
            expectLayoutNear(now.layout(canvas), expected);
        }
        // This includes e, which began with a landscape layout only and has its full-canvas
        // vertical placement written out.
        EXPECT_EQ(now.layouts.size(), 2u) << "every child has a layout on both canvases after ungrouping";
    }
}

TEST(Groups, WhatGroupingCreates) {
    Studio studio;
    const Uuid a = studio.add(box(0.1, 0.2, 0.3, 0.4), box(0.5, 0.5, 0.25, 0.25));
    studio.main().items.back().locked = true;
    // Copied before grouping, to prove that the layer itself isn't rewritten when it moves.
    const SceneItem layer = studio.main().items.back();
    const auto groupID =
        group(studio.collection, {a}, studio.mainID, "Lower third", canvasSizes, studio.native);
    ASSERT_TRUE(groupID);

    const SceneItem& item = studio.main().items.front();
    EXPECT_EQ(item.id, *groupID);
    EXPECT_FALSE(item.locked);
    // Follows the links of a group: the new layer names a source of kind group, and that source
    // names the scene with the content.
    const SourceDescriptor& source = studio.collection.sources.back();
    EXPECT_EQ(item.sourceID, source.id);
    EXPECT_EQ(source.kind, SourceKind::group);
    EXPECT_EQ(source.name, "Lower third");
    const StudioScene& content = studio.collection.scenes.back();
    EXPECT_EQ(source.sceneID, content.id);
    EXPECT_TRUE(content.isGroup);
    EXPECT_EQ(content.name, "Lower third");
    EXPECT_EQ(content.items, std::vector<SceneItem>{layer}) << "the layer moves in unchanged, lock included";

    // With a single unrotated layer the bounds are simply its box, worked out for each canvas on
    // its own.
    const NormRect landscapeBounds{0.1, 0.2, 0.3, 0.4};
    const NormRect verticalBounds{0.5, 0.5, 0.25, 0.25};
    EXPECT_EQ(content.groupBounds.at(CanvasID::landscape), landscapeBounds);
    EXPECT_EQ(content.groupBounds.at(CanvasID::vertical), verticalBounds);
    // The group's layer gets the same box as its bounds, which makes the transform between them
    // the identity. That is why a new group moves nothing.
    ItemLayout expected = box(0.1, 0.2, 0.3, 0.4);
    EXPECT_EQ(item.layout(CanvasID::landscape), expected);
    expected = box(0.5, 0.5, 0.25, 0.25);
    EXPECT_EQ(item.layout(CanvasID::vertical), expected);
    for (CanvasID canvas : allCanvasIDs)
        EXPECT_EQ(
            GroupMath::contentToCanvas(content.bounds(canvas), item.layout(canvas), canvasSizes.at(canvas)),
            AffineTransform::identity());
}

TEST(Groups, RotatedLayerGroupsByItsRotatedBox) {
    Studio studio;
    const Uuid a = studio.add(rotated(box(0.25, 0.25, 0.25, 0.25), 90), ItemLayout::full());
    const auto groupID = group(studio.collection, {a}, studio.mainID, "G", canvasSizes, studio.native);
    ASSERT_TRUE(groupID);
    const StudioScene& content = studio.collection.scenes.back();
    // The box has its centre at (720, 405), so after the turn its left edge is at 720 - 135 = 585
    // and its top at 405 - 240 = 165.
    const NormRect b = content.groupBounds.at(CanvasID::landscape);
    // A 480 × 270 box turned upright around (720, 405) covers 270 × 480.
    EXPECT_NEAR(b.x, 585.0 / 1920, 1e-12);
    EXPECT_NEAR(b.y, 165.0 / 1080, 1e-12);
    EXPECT_NEAR(b.width, 270.0 / 1920, 1e-12);
    EXPECT_NEAR(b.height, 480.0 / 1080, 1e-12);
    // The group starts upright and the child keeps its own angle; giving the angle to both would
    // turn the layer twice.
    EXPECT_EQ(studio.main().items.front().layout(CanvasID::landscape).rotation, 0);
    EXPECT_EQ(content.items.front().layout(CanvasID::landscape).rotation, 90);
}

TEST(Groups, LayersHiddenOnOneCanvasGiveAHiddenGroupThere) {
    Studio studio;
    ItemLayout hidden = box(0.2, 0.2, 0.2, 0.2);
    hidden.visible = false;
    // On the landscape canvas only this layer is visible, on the vertical one neither is.
    const Uuid a = studio.add(box(0.1, 0.1, 0.2, 0.2), hidden);
    const Uuid b = studio.add(hidden, hidden);
    const auto groupID = group(studio.collection, {a, b}, studio.mainID, "G", canvasSizes, studio.native);
    ASSERT_TRUE(groupID);
    const StudioScene& content = studio.collection.scenes.back();
    EXPECT_EQ(content.groupBounds.at(CanvasID::landscape), (NormRect{0.1, 0.1, 0.2, 0.2}))
        << "hidden layers do not count towards the bounds";
    // With nothing visible there is no box to measure, so the bounds fall back to the full canvas
    // and the group's layer is hidden there.
    EXPECT_EQ(content.groupBounds.at(CanvasID::vertical), NormRect::full());
    EXPECT_TRUE(studio.main().items.front().layout(CanvasID::landscape).visible);
    EXPECT_FALSE(studio.main().items.front().layout(CanvasID::vertical).visible);
}

TEST(Groups, NothingPickedChangesNothing) {
    Studio studio;
    const Uuid a = studio.add(ItemLayout::full(), ItemLayout::full());
    StudioScene other{
        Uuid::random(), "Other", {SceneItem(Uuid::random(), Uuid::random(), {}, {})}, false, {}};
    studio.collection.scenes.push_back(other);
    // Baseline for three requests that must fail without a trace: layers of another scene, no
    // layers and an unknown scene.
    const SceneCollection before = studio.collection;
    EXPECT_FALSE(
        group(studio.collection, {other.items[0].id}, studio.mainID, "G", canvasSizes, studio.native));
    EXPECT_FALSE(group(studio.collection, {}, studio.mainID, "G", canvasSizes, studio.native));
    EXPECT_FALSE(group(studio.collection, {a}, Uuid::random(), "G", canvasSizes, studio.native));
    EXPECT_EQ(studio.collection, before);

    // A listed layer of another scene is ignored when the scene's own layers are picked too.
    const auto groupID =
        group(studio.collection, {other.items[0].id, a}, studio.mainID, "G", canvasSizes, {});
    ASSERT_TRUE(groupID);
    // The foreign layer is left out of the group, whose scene holds just the one layer that
    // belongs to Main.
    EXPECT_EQ(studio.collection.scenes.back().items.size(), 1u);
    EXPECT_EQ(studio.collection.scenes[1].items.size(), 1u) << "the other scene keeps its layer";
}

TEST(Groups, UngroupingCarriesChildrenThroughTheGroupsTransform) {
    for (CanvasID canvas : allCanvasIDs) {
        SCOPED_TRACE(toString(canvas));
        Studio studio;
        const Size size = canvasSizes.at(canvas);
        // The same box on both canvases, so the loop can test either one with equal numbers.
        const Uuid a = studio.add(box(0.1, 0.1, 0.2, 0.1), box(0.1, 0.1, 0.2, 0.1));
        const Uuid b =
            studio.add(rotated(box(0.4, 0.3, 0.1, 0.2), 300), rotated(box(0.4, 0.3, 0.1, 0.2), 300));
        const auto groupID = group(studio.collection, {a, b}, studio.mainID, "G", canvasSizes, studio.native);
        ASSERT_TRUE(groupID);

        // Move the group, double its size and turn it by 90 degrees.
        ItemLayout& shown = itemIn(studio.collection, *groupID).layouts[canvas];
        // Copied because shown is a reference that the next lines overwrite, and the doubled size
        // has to come from the old values.
        const ItemLayout was = shown;
        shown.x = 0.3;
        shown.y = 0.2;
        shown.width = was.width * 2;
        shown.height = was.height * 2;
        shown.rotation = 90;
        const std::vector<Uuid> ids = {a, b};
        // Taken after the group was changed: ungrouping has to keep the layers where the altered
        // group shows them, not where they were at first.
        const auto grouped = placements(studio.collection, ids, studio.native);
        // The content and the transform are saved first, because ungrouping removes the group's
        // scene and layer.
        const StudioScene content = studio.collection.scenes.back();
        const AffineTransform t = GroupMath::contentToCanvas(content.bounds(canvas), shown, size);

        ASSERT_EQ(ungroup(studio.collection, *groupID, studio.mainID, canvasSizes, studio.native), ids);
        expectSamePlacements(grouped, placements(studio.collection, ids, studio.native));
        for (const Uuid& id : ids) {
            const ItemLayout before = content.items[id == a ? 0 : 1].layout(canvas);
            const ItemLayout after = itemIn(studio.collection, id).layout(canvas);
            const ItemGeometry g0 = LayoutMath::geometry(before, size, {});
            const ItemGeometry g1 = LayoutMath::geometry(after, size, {});
            // Each child's centre goes through the group's transform, its size doubles and the
            // angles add up.
            const Point centre = g0.center().applying(t);
            EXPECT_NEAR(g1.center().x, centre.x, 1e-9 * size.width);
            EXPECT_NEAR(g1.center().y, centre.y, 1e-9 * size.height);
            EXPECT_NEAR(g1.rect.width(), 2 * g0.rect.width(), 1e-9 * size.width);
            EXPECT_NEAR(g1.rect.height(), 2 * g0.rect.height(), 1e-9 * size.height);
            // Angles wrap into the range from 0 up to but not including 360: the child at 300
            // degrees ends at 390 - 360 = 30.
            EXPECT_NEAR(after.rotation, std::fmod(before.rotation + 90, 360), 1e-9);
            EXPECT_GE(after.rotation, 0);
            EXPECT_LT(after.rotation, 360);
        }
    }
}

TEST(Groups, UngroupingAMovedOrShrunkGroup) {
    // Each row gives the group a new box and states where the first child has to end up.
    struct Row {
        ItemLayout groupItem;
        ItemLayout child;
    };
    // The group's content spans 0.25 to 0.75. The first row shifts it by 0.25 at full size, so the
    // child goes from 0.25 to 0.5. The second shows it at half size, so the child stays at 0.25
    // and shrinks from 0.25 to 0.125.
    const Row rows[] = {
        {box(0.5, 0.5, 0.5, 0.5), box(0.5, 0.5, 0.25, 0.25)},
        {box(0.25, 0.25, 0.25, 0.25), box(0.25, 0.25, 0.125, 0.125)},
    };
    for (const Row& row : rows) {
        Studio studio;
        const Uuid child = studio.add(box(0.25, 0.25, 0.25, 0.25), box(0.25, 0.25, 0.25, 0.25));
        // This second layer makes the bounds larger than the checked child, so the group's box and
        // the child's box can't be confused.
        studio.add(box(0.5, 0.5, 0.25, 0.25), box(0.5, 0.5, 0.25, 0.25));
        const auto groupID =
            group(studio.collection, itemIDs(studio.main()), studio.mainID, "G", canvasSizes, {});
        ASSERT_TRUE(groupID);
        EXPECT_EQ(studio.collection.scenes.back().groupBounds.at(CanvasID::landscape),
                  (NormRect{0.25, 0.25, 0.5, 0.5}));
        // Only the landscape layout is replaced, and the check below reads that canvas.
        itemIn(studio.collection, *groupID).layouts[CanvasID::landscape] = row.groupItem;
        ungroup(studio.collection, *groupID, studio.mainID, canvasSizes, {});
        expectLayoutNear(itemIn(studio.collection, child).layout(CanvasID::landscape), row.child);
    }
}

TEST(Groups, UngroupingPassesOnOpacityAndHiding) {
    Studio studio;
    ItemLayout half = box(0.1, 0.1, 0.2, 0.2);
    half.opacity = 0.8;
    const Uuid a = studio.add(half, half);
    const auto groupID = group(studio.collection, {a}, studio.mainID, "G", canvasSizes, {});
    ASSERT_TRUE(groupID);
    SceneItem& shown = itemIn(studio.collection, *groupID);
    // Different changes on the two canvases show that each one is handled on its own.
    shown.layouts[CanvasID::landscape].opacity = 0.5;
    shown.layouts[CanvasID::vertical].visible = false;
    ungroup(studio.collection, *groupID, studio.mainID, canvasSizes, {});
    const SceneItem& child = itemIn(studio.collection, a);
    // Opacities multiply: 0.8 * 0.5 = 0.4. On the vertical canvas the group's opacity was not
    // changed, so the child keeps 0.8 there and is hidden because its group was.
    EXPECT_NEAR(child.layout(CanvasID::landscape).opacity, 0.4, 1e-15);
    EXPECT_TRUE(child.layout(CanvasID::landscape).visible);
    EXPECT_EQ(child.layout(CanvasID::vertical).opacity, 0.8);
    EXPECT_FALSE(child.layout(CanvasID::vertical).visible);
}

TEST(Groups, UngroupingSomethingElseChangesNothing) {
    Studio studio;
    const Uuid plain = studio.add(ItemLayout::full(), ItemLayout::full());
    const Uuid a = studio.add(box(0.1, 0.1, 0.2, 0.2), box(0.1, 0.1, 0.2, 0.2));
    const auto groupID = group(studio.collection, {a}, studio.mainID, "G", canvasSizes, {});
    ASSERT_TRUE(groupID);

    // Baseline for three ids that don't fit together; each call has to return an empty list and
    // leave the collection equal to this copy.
    SceneCollection before = studio.collection;
    EXPECT_TRUE(ungroup(studio.collection, plain, studio.mainID, canvasSizes, {}).empty())
        << "not a group source";
    EXPECT_TRUE(ungroup(studio.collection, *groupID, Uuid::random(), canvasSizes, {}).empty())
        << "no such scene";
    EXPECT_TRUE(ungroup(studio.collection, Uuid::random(), studio.mainID, canvasSizes, {}).empty())
        << "no such layer";
    EXPECT_EQ(studio.collection, before);

    // A group source without its scene, and one without a scene identifier.
    studio.collection.scenes.pop_back();
    before = studio.collection;
    EXPECT_TRUE(ungroup(studio.collection, *groupID, studio.mainID, canvasSizes, {}).empty());
    // Now the source names no scene at all, where before it named one that no longer existed.
    studio.collection.sources.back().sceneID.reset();
    // Taken again after the damage, so that the test's own edit doesn't count as a change made by
    // ungroup.
    before = studio.collection;
    EXPECT_TRUE(ungroup(studio.collection, *groupID, studio.mainID, canvasSizes, {}).empty());
    EXPECT_EQ(studio.collection, before);
}

TEST(Groups, AGroupThatShowsItsOwnParentIsLeftAlone) {
    // A damaged document: the group layer's source names the very scene that holds it.
    Studio studio;
    studio.add(ItemLayout::full(), ItemLayout::full());
    SourceDescriptor loop(Uuid::random(), "G", SourceKind::group);
    // Closes a loop: dissolving this group would put Main's layers into Main and then remove the
    // scene being edited.
    loop.sceneID = studio.mainID;
    studio.collection.sources.push_back(loop);
    const SceneItem groupLayer(Uuid::random(), loop.id, ItemLayout::full(), ItemLayout::full());
    studio.main().items.push_back(groupLayer);
    // Copied after the loop is in place, so the damaged collection itself is what has to remain.
    const SceneCollection before = studio.collection;
    EXPECT_TRUE(ungroup(studio.collection, groupLayer.id, studio.mainID, canvasSizes, {}).empty());
    EXPECT_EQ(studio.collection, before);
}

TEST(Groups, NestedGroupsKeepEverythingInPlace) {
    Studio studio;
    const Uuid a = studio.add(box(0.1, 0.1, 0.2, 0.2), rotated(box(0.1, 0.1, 0.3, 0.1), 10));
    const Uuid b = studio.add(rotated(box(0.3, 0.5, 0.2, 0.1), 60), box(0.5, 0.6, 0.2, 0.2));
    const Uuid c =
        studio.add(box(0.6, 0.2, 0.3, 0.3, BoundsType::none), box(0.2, 0.8, 0.1, 0.1), Size{400, 300});
    const std::vector<Uuid> all = {a, b, c};
    const auto before = placements(studio.collection, all, studio.native);

    // The inner group is made first, so that its layer can be picked like any other for the outer
    // one.
    const auto inner = group(studio.collection, {a, b}, studio.mainID, "Inner", canvasSizes, studio.native);
    ASSERT_TRUE(inner);
    // Now a and b lie two groups deep, and their corners pass through two transforms on the way to
    // the screen.
    const auto outer =
        group(studio.collection, {*inner, c}, studio.mainID, "Outer", canvasSizes, studio.native);
    ASSERT_TRUE(outer);
    // Compared with the corners from before either group existed, so errors from the two steps
    // can't hide in a newer baseline.
    expectSamePlacements(before, placements(studio.collection, all, studio.native));

    // Dissolve the outer group first: the inner group layer moves back into Main, its children stay put.
    ASSERT_EQ(ungroup(studio.collection, *outer, studio.mainID, canvasSizes, studio.native),
              (std::vector<Uuid>{*inner, c}));
    expectSamePlacements(before, placements(studio.collection, all, studio.native));
    ASSERT_EQ(ungroup(studio.collection, *inner, studio.mainID, canvasSizes, studio.native),
              (std::vector<Uuid>{a, b}));
    expectSamePlacements(before, placements(studio.collection, all, studio.native));
    // Both group scenes are gone and Main alone is left.
    EXPECT_EQ(studio.collection.scenes.size(), 1u);
}

TEST(Groups, RefitKeepsChildrenWhereTheyAre) {
    Studio studio;
    const Uuid a = studio.add(box(0.25, 0.25, 0.25, 0.25), box(0.25, 0.25, 0.25, 0.25));
    const Uuid b = studio.add(box(0.5, 0.5, 0.25, 0.25), box(0.5, 0.5, 0.25, 0.25));
    const auto groupID = group(studio.collection, {a, b}, studio.mainID, "G", canvasSizes, {});
    ASSERT_TRUE(groupID);
    // Both references stay valid here because the rest of the test adds and removes no scene or
    // layer.
    StudioScene& content = studio.collection.scenes.back();
    SceneItem& shown = itemIn(studio.collection, *groupID);
    shown.layouts[CanvasID::landscape] = box(0.25, 0.25, 0.25, 0.25); // shown at half size
    // A copy, so refit keeps getting the old box even after the new one is written to the layer.
    const ItemLayout item = shown.layout(CanvasID::landscape);

    // An empty result tells the caller that the bounds still fit and nothing needs to be stored.
    EXPECT_FALSE(GroupMath::refit(content, item, CanvasID::landscape, landscapeSize, {}))
        << "nothing changed";

    // A child grows to the right: the bounds become (0.25, 0.25, 0.75, 0.5).
    const std::vector<Uuid> ids = {a, b};
    itemIn(studio.collection, b).layouts[CanvasID::landscape] = box(0.5, 0.5, 0.5, 0.25);
    // Recorded with the child already larger but the old bounds in place; refitting must not shift
    // this picture.
    const auto moved = placements(studio.collection, ids, {});
    // Refit only works out the new values. The content is 0.5 wide and shown at 0.25, half its
    // size, so bounds of 0.75 by 0.5 give a layer of 0.375 by 0.25.
    const auto r = GroupMath::refit(content, item, CanvasID::landscape, landscapeSize, {});
    ASSERT_TRUE(r);
    EXPECT_NEAR(r->bounds.x, 0.25, 1e-15);
    EXPECT_NEAR(r->bounds.width, 0.75, 1e-15);
    EXPECT_NEAR(r->bounds.height, 0.5, 1e-15);
    expectLayoutNear(r->item, box(0.25, 0.25, 0.375, 0.25));
    // The bounds and the layer's box have to be stored together: with just one of them changed,
    // the transform would move and stretch the children.
    content.groupBounds[CanvasID::landscape] = r->bounds;
    shown.layouts[CanvasID::landscape] = r->item;
    expectSamePlacements(moved, placements(studio.collection, ids, {}));

    // With the children all hidden there are no bounds to fit.
    for (auto& child : content.items)
        child.layouts[CanvasID::landscape].visible = false;
    EXPECT_FALSE(GroupMath::refit(content, item, CanvasID::landscape, landscapeSize, {}));
}

TEST(Groups, RefitAndChildMappingOfNoneItems) {
    // A none layer whose native size is unknown is measured by its stored box.
    SceneItem unknown(Uuid::random(), Uuid::random(), box(0.1, 0.1, 0.2, 0.2, BoundsType::none),
                      ItemLayout::full());
    // Without a native size the stored box is the only measure there is, so the bounds equal it.
    EXPECT_EQ(GroupMath::bounds({unknown}, CanvasID::landscape, landscapeSize, {}),
              (NormRect{0.1, 0.1, 0.2, 0.2}));
    // 192 x 108 is a tenth of the canvas on each axis, so the bounds become 0.1 and the stored 0.2
    // is ignored.
    const NativeSizeLookup known = [](const Uuid&) { return std::optional<Size>(Size{192, 108}); };
    const auto sized = GroupMath::bounds({unknown}, CanvasID::landscape, landscapeSize, known);
    ASSERT_TRUE(sized);
    EXPECT_NEAR(sized->width, 0.1, 1e-15);
    EXPECT_NEAR(sized->height, 0.1, 1e-15);
    EXPECT_FALSE(GroupMath::bounds({}, CanvasID::landscape, landscapeSize, {}));
    // A visible layer of zero width covers no area; bounds made from it would lead to a division
    // by zero when content is scaled to fit.
    SceneItem flat(Uuid::random(), Uuid::random(), box(0.1, 0.1, 0, 0.2), ItemLayout::full());
    EXPECT_FALSE(GroupMath::bounds({flat}, CanvasID::landscape, landscapeSize, {})) << "no area, no bounds";

    // A none child scaled by 2 doubles its scale; a none group item's scale follows its width.
    ItemLayout none = box(0.1, 0.1, 0.5, 0.5, BoundsType::none);
    none.scale = 0.5;
    // The scale goes from 0.5 to 1, so the drawn width is the native 192 of 1920 pixels, and that
    // is written back as 0.1.
    const ItemLayout mapped =
        GroupMath::childToParent(none, AffineTransform::scale(2, 2), landscapeSize, Size{192, 108});
    EXPECT_NEAR(mapped.scale, 1, 1e-12);
    EXPECT_NEAR(mapped.width, 192.0 / 1920, 1e-12);
    // With an unknown native size the scale is left as it was, and the box alone is carried over.
    EXPECT_EQ(GroupMath::childToParent(none, AffineTransform::scale(2, 2), landscapeSize, std::nullopt).scale,
              0.5);

    // The recorded bounds are 0.1 wide while the layer inside measures 0.2, so a refit is due.
    StudioScene content{
        Uuid::random(), "G", {unknown}, true, {{CanvasID::landscape, NormRect{0.1, 0.1, 0.1, 0.2}}}};
    // Shown at half its size, the content doubles in width: the group item keeps showing it at half.
    ItemLayout noneItem = box(0.1, 0.1, 0.1, 0.2, BoundsType::none);
    noneItem.scale = 0.5;
    // The new bounds are 0.2 by 0.2. Shown at a scale of 0.5 they give a layer of 0.1 by 0.1, and
    // the scale itself stays at 0.5.
    const auto r = GroupMath::refit(content, noneItem, CanvasID::landscape, landscapeSize, {});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->bounds, (NormRect{0.1, 0.1, 0.2, 0.2}));
    EXPECT_NEAR(r->item.scale, 0.5, 1e-12);
    EXPECT_NEAR(r->item.width, 0.1, 1e-12);
    EXPECT_NEAR(r->item.height, 0.1, 1e-12);
}
