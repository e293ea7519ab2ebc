/*
 * Finds an icon for a symbol name and recolours it. The name goes through the table to a
 * freedesktop name, which is used if the icon theme has it; otherwise a drawing of the same name
 * is looked up in the resources. The pixmap functions then paint the icon and replace its colours
 * with the tint, keeping only its transparency.
 */
#include "app/kit/Icons.h"

#include <QFile>
#include <QPainter>

#include <array>
#include <utility>

namespace divezuz::kit {

namespace {

// Symbols the freedesktop naming has a fitting icon for. Everything else, the brand glyphs and the
// sliders among them, is drawn by us; so is each of these where the theme lacks it.
constexpr std::array<std::pair<const char*, const char*>, 71> themed{{
    {"waveform", "audio-volume-high-symbolic"},
    {"square.on.square", "edit-copy-symbolic"},
    {"info.circle", "help-about-symbolic"},
    {"ellipsis.circle", "view-more-horizontal-symbolic"},
    {"exclamationmark.triangle", "dialog-warning-symbolic"},
    {"pause.circle", "media-playback-pause-symbolic"},
    {"arrow.triangle.2.circlepath", "view-refresh-symbolic"},
    {"xmark.octagon", "process-stop-symbolic"},
    {"server.rack", "network-server-symbolic"},
    {"record.circle", "media-record-symbolic"},
    {"pause.fill", "media-playback-pause-symbolic"},
    {"play.fill", "media-playback-start-symbolic"},
    {"chart.bar", "utilities-system-monitor-symbolic"},
    {"gearshape", "emblem-system-symbolic"},
    {"rectangle.on.rectangle", "view-dual-symbolic"},
    {"plus", "list-add-symbolic"},
    {"stop.fill", "media-playback-stop-symbolic"},
    {"checkmark", "object-select-symbolic"},
    {"checkmark.circle", "emblem-ok-symbolic"},
    {"checkmark.circle.fill", "emblem-ok-symbolic"},
    {"star.fill", "starred-symbolic"},
    {"rectangle.slash", "action-unavailable-symbolic"},
    {"eye", "view-reveal-symbolic"},
    {"eye.slash", "view-conceal-symbolic"},
    {"film", "video-x-generic-symbolic"},
    {"arrow.up.circle", "go-up-symbolic"},
    {"externaldrive.badge.exclamationmark", "drive-harddisk-symbolic"},
    {"exclamationmark.triangle.fill", "dialog-warning-symbolic"},
    {"xmark.octagon.fill", "dialog-error-symbolic"},
    {"clock.arrow.circlepath", "document-open-recent-symbolic"},
    {"stop.circle", "media-playback-stop-symbolic"},
    {"play.circle", "media-playback-start-symbolic"},
    {"rectangle.split.2x1", "view-dual-symbolic"},
    {"square.stack.3d.up", "view-grid-symbolic"},
    {"antenna.radiowaves.left.and.right", "network-wireless-symbolic"},
    {"lightbulb", "help-faq-symbolic"},
    {"rectangle.dashed.badge.record", "camera-video-symbolic"},
    // Source kinds, the "Add Source" menu and the layer rows' badges.
    {"video", "camera-web-symbolic"},
    {"display", "video-display-symbolic"},
    {"macwindow", "focus-windows-symbolic"},
    {"app.dashed", "application-x-executable-symbolic"},
    {"app.badge", "application-x-executable-symbolic"},
    {"mic", "audio-input-microphone-symbolic"},
    {"speaker.wave.2", "audio-speakers-symbolic"},
    {"iphone", "phone-symbolic"},
    {"photo", "image-x-generic-symbolic"},
    {"photo.stack", "folder-pictures-symbolic"},
    {"textformat", "insert-text-symbolic"},
    {"globe", "web-browser-symbolic"},
    {"paintpalette", "color-select-symbolic"},
    {"square.grid.3x3.topleft.filled", "view-app-grid-symbolic"},
    {"folder", "folder-symbolic"},
    {"lock.fill", "changes-prevent-symbolic"},
    {"camera.filters", "preferences-color-symbolic"},
    {"questionmark.square", "dialog-question-symbolic"},
    // The properties sheet's alignment segments and list row buttons.
    {"text.alignleft", "format-justify-left-symbolic"},
    {"text.aligncenter", "format-justify-center-symbolic"},
    {"text.alignright", "format-justify-right-symbolic"},
    {"chevron.up", "go-up-symbolic"},
    {"chevron.down", "go-down-symbolic"},
    {"xmark", "window-close-symbolic"},
    // Mixer strips.
    {"speaker.wave.3", "audio-volume-high-symbolic"},
    {"speaker.wave.2.fill", "audio-volume-high-symbolic"},
    {"speaker.slash.fill", "audio-volume-muted-symbolic"},
    {"headphones", "audio-headphones-symbolic"},
    {"headphones.circle", "audio-headphones-symbolic"},
    {"headphones.circle.fill", "audio-headphones-symbolic"},
    {"ellipsis", "view-more-horizontal-symbolic"},
    // Settings tabs.
    {"keyboard", "input-keyboard-symbolic"},
    {"person.crop.circle", "avatar-default-symbolic"},
    {"wrench.and.screwdriver", "applications-engineering-symbolic"},
}};

} // namespace

void Icons::install() {
    // Qt searches the fallback theme when the current one lacks an icon, so a desktop theme that
    // is already set stays in charge.
    QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
    // Without any current theme Adwaita becomes the main one as well; a name that is already set
    // is left alone.
    if (QIcon::themeName().isEmpty()) {
        QIcon::setThemeName(QStringLiteral("Adwaita"));
    }
}

QString Icons::themeName(const QString& symbol) {
    // The whole name must match, case included: "checkmark" does not find "checkmark.circle".
    // Several symbols may share one icon, but a symbol listed twice would only ever use its first
    // entry.
    for (const auto& [ours, theirs] : themed) {
        if (symbol == QLatin1String(ours)) {
            return QString::fromLatin1(theirs);
        }
    }
    return {};
}

QIcon Icons::icon(const QString& symbol) {
    // The check comes first because a mapped name may be absent from the theme. For "iphone"
    // without "phone-symbolic", the search goes on to ":/icons/iphone.svg" instead of returning an
    // empty icon.
    if (QString name = themeName(symbol); !name.isEmpty() && QIcon::hasThemeIcon(name)) {
        return QIcon::fromTheme(name);
    }
    QString drawn = QStringLiteral(":/icons/%1.svg").arg(symbol);
    // A QIcon built from a missing file is still not null, so the file is tested first; that keeps
    // a null icon as the sign of an unknown name.
    if (QFile::exists(drawn)) {
        return QIcon(drawn);
    }
    return {};
}

QPixmap Icons::pixmap(const QString& symbol, const QColor& tint, int size, qreal devicePixelRatio) {
    return tinted(icon(symbol), tint, size, devicePixelRatio);
}

QPixmap Icons::tinted(const QIcon& source, const QColor& tint, int size, qreal devicePixelRatio) {
    // Rounds to the nearest physical pixel: size 22 at ratio 1.5 gives 33, and at 1.25 gives 27.5,
    // which becomes 28.
    int px = static_cast<int>(size * devicePixelRatio + 0.5);
    QPixmap out(px, px);
    // A new pixmap has undefined contents. The clear background also matters to the tint, which is
    // kept only where the icon has put some opacity.
    out.fill(Qt::transparent);
    // A null icon leaves the pixmap transparent but at full size, so callers can draw it without a
    // test of their own.
    if (!source.isNull()) {
        QPainter painter(&out);
        source.paint(&painter, QRect(0, 0, px, px));
        // Theme symbols come in the theme's own grey; the shape is all we keep.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        // SourceIn multiplies the tint by the opacity already there: a half-transparent edge pixel
        // becomes a half-transparent tint, so smooth edges survive.
        painter.fillRect(out.rect(), tint);
    }
    // Set only after painting, because the code above works in physical pixels. From here a
    // 33-pixel pixmap at ratio 1.5 draws as 22 units wide; set earlier, it would have scaled the
    // painter's coordinates too.
    out.setDevicePixelRatio(devicePixelRatio);
    return out;
}

} // namespace divezuz::kit
