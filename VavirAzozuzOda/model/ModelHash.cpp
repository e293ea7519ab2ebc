/*
 * Defines the hash operators of the model types by chaining the fields of each struct through a
 * temporary `ModelHasher`. A struct held by another is hashed through its own operator, so hashing
 * a SceneCollection walks its sources and scenes in full, and the cost grows with the document
 * because no result is kept. Equal values must give equal hashes, so a field that equality ignores
 * must stay out of a chain, while a field left out by mistake only makes collisions more frequent.
 * The results hold for the running process and are not meant to be stored.
 */
#include "VavirAzozuzOda/model/ModelHash.h"

using divezuz::ModelHasher;

// The variadic part is the whole `.add(...)` chain, pasted directly behind a temporary hasher.
// `add` returns that same hasher by reference, and `value()` is read before the temporary dies at
// the end of the statement. For example, the TrackMask line expands to `return
// ModelHasher().add(m.rawValue).value();`. `Type` is given without its namespace because the macro
// adds it, and `v` is the parameter name the chain uses. The operator is noexcept, so an exception
// from a field's hash would end the program.
#define DIVEZUZ_HASH(Type, v, ...)                                                                           \
    std::size_t std::hash<divezuz::Type>::operator()(const divezuz::Type& v) const noexcept {                \
        return ModelHasher() __VA_ARGS__.value();                                                            \
    }

// Each type listed from here on needs its matching declaration in the header: a definition without
// one does not compile, and a declaration without a definition fails at link time once it is used.
// The order within a chain matters, since x 1, y 2 and x 2, y 1 feed the same numbers but are
// mixed into different states.
DIVEZUZ_HASH(NormRect, r, .add(r.x).add(r.y).add(r.width).add(r.height))
DIVEZUZ_HASH(EdgeCrop, c, .add(c.left).add(c.top).add(c.right).add(c.bottom))
DIVEZUZ_HASH(FileRef, f, .add(f.path).add(f.bookmark))
DIVEZUZ_HASH(ItemLayout, l,
             .add(l.x)
                 .add(l.y)
                 .add(l.width)
                 .add(l.height)
                 .add(l.fit)
                 .add(l.crop)
                 .add(l.opacity)
                 .add(l.visible)
                 .add(l.cornerRadius)
                 .add(l.rotation)
                 .add(l.scale))
DIVEZUZ_HASH(TextShadow, s, .add(s.colorHex).add(s.offsetX).add(s.offsetY).add(s.blur))
DIVEZUZ_HASH(TickerSettings, t, .add(t.enabled).add(t.speed).add(t.width).add(t.gap))
DIVEZUZ_HASH(TextStyle, s,
             .add(s.text)
                 .add(s.fontSize)
                 .add(s.colorHex)
                 .add(s.backgroundHex)
                 .add(s.fontName)
                 .add(s.alignment)
                 .add(s.outlineWidth)
                 .add(s.outlineHex)
                 .add(s.shadow)
                 .add(s.padding)
                 .add(s.cornerRadius)
                 .add(s.lineSpacing)
                 .add(s.wrapWidth)
                 .add(s.readFromFile)
                 .add(s.file)
                 .add(s.ticker))
DIVEZUZ_HASH(SlideshowSettings, s,
             .add(s.files)
                 .add(s.folder)
                 .add(s.intervalSeconds)
                 .add(s.transition)
                 .add(s.transitionSeconds)
                 .add(s.loop)
                 .add(s.shuffle)
                 .add(s.width)
                 .add(s.height))
DIVEZUZ_HASH(BrowserSettings, b,
             .add(b.url).add(b.localFile).add(b.width).add(b.height).add(b.fps).add(b.css).add(b.pageAudio))
DIVEZUZ_HASH(ToneSettings, t, .add(t.frequency).add(t.levelDBFS))
DIVEZUZ_HASH(TransitionSpec, s,
             .add(s.id)
                 .add(s.kind)
                 .add(s.durationMs)
                 .add(s.direction)
                 .add(s.lumaPattern)
                 .add(s.lumaSoftness)
                 .add(s.lumaInvert)
                 .add(s.stinger)
                 .add(s.stingerCutMs))
DIVEZUZ_HASH(TransitionSettings, s, .add(s.current).add(s.quick))
DIVEZUZ_HASH(TransitionTiming, t, .add(t.start).add(t.duration).add(t.cutPoint))
DIVEZUZ_HASH(
    FilterSpec, f,
    .add(f.id).add(f.kind).add(f.name).add(f.enabled).add(f.params).add(f.colors).add(f.options).add(f.file))
DIVEZUZ_HASH(TrackMask, m, .add(m.rawValue))
DIVEZUZ_HASH(PushToSettings, p, .add(p.pushToTalk).add(p.pushToMute).add(p.releaseDelayMs))
DIVEZUZ_HASH(
    MasterSettings, m,
    .add(m.gainDB).add(m.limiterEnabled).add(m.limiterCeilingDB).add(m.limiterReleaseMs).add(m.monitorGainDB))
DIVEZUZ_HASH(AudioUnitRef, u,
             .add(u.type).add(u.subtype).add(u.manufacturer).add(u.name).add(u.manufacturerName).add(u.state))
DIVEZUZ_HASH(
    AudioFilterSpec, f,
    .add(f.id).add(f.kind).add(f.name).add(f.enabled).add(f.params).add(f.sidechainSourceID).add(f.audioUnit))
DIVEZUZ_HASH(SourceDescriptor, d,
             .add(d.id)
                 .add(d.name)
                 .add(d.kind)
                 .add(d.colorHex)
                 .add(d.path)
                 .add(d.bookmark)
                 .add(d.text)
                 .add(d.deviceID)
                 .add(d.bundleID)
                 .add(d.avSync)
                 .add(d.stress)
                 .add(d.loop)
                 .add(d.captureAudio)
                 .add(d.gainDB)
                 .add(d.muted)
                 .add(d.syncOffsetMs)
                 .add(d.filters)
                 .add(d.width)
                 .add(d.height)
                 .add(d.sceneID)
                 .add(d.slideshow)
                 .add(d.browser)
                 .add(d.balance)
                 .add(d.monitoring)
                 .add(d.tracks)
                 .add(d.push)
                 .add(d.audioFilters)
                 .add(d.tone))
DIVEZUZ_HASH(SceneItem, i, .add(i.id).add(i.sourceID).add(i.layouts).add(i.locked))
DIVEZUZ_HASH(StudioScene, s, .add(s.id).add(s.name).add(s.items).add(s.isGroup).add(s.groupBounds))
DIVEZUZ_HASH(SceneCollection, c,
             .add(c.sources).add(c.scenes).add(c.activeSceneID).add(c.previewSceneID).add(c.transitions))
