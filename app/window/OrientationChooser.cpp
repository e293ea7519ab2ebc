/*
 * Draws the two canvas tiles, works out which platform icons fit on them, and shows the notice
 * line below. OrientationChooser::refresh() reads the model and hands a State to both tiles; a
 * tile derives its icons, help and painting from that State and its own width. A click goes to the
 * model alone, and the tiles change once the model reports a change that runs refresh(). The free
 * functions hold the choices of text, platforms and icon count, apart from the widgets.
 */
#include "app/window/OrientationChooser.h"

#include "app/kit/BrandIcon.h"
#include "app/kit/Icons.h"
#include "app/kit/Theme.h"
#include "app/model/AppModel.h"
#include "app/model/JoinedNames.h"
#include "app/qt/QtAppModel.h"
#include "app/window/ModelChanges.h"
#include "app/window/WindowModelReads.h"

#include <QBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QPainter>
#include <QToolTip>

#include <set>

namespace divezuz::window {

using kit::Theme;
using kit::ThemeColor;
using kit::ThemeFont;

namespace {

// Sizes shared by the width sums, the icon placement and the painting; these must agree or texts,
// icons and mark would overlap.
constexpr double glyphFrame = 32;
constexpr double markSide = 20;
constexpr double iconSide = 22;
constexpr double iconGap = 3;

// Used for measuring in textWidth() and for drawing in paintEvent(), so the reserved width matches
// the drawn text.
QFont statFont() {
    QFont font = Theme::font(ThemeFont::stat);
    font.setWeight(QFont::Medium);
    return font;
}

} // namespace

QString orientationHelp(CanvasID canvas, const std::optional<std::string>& refusal, bool selected) {
    // The selected canvas needs no switch, so its tile keeps the ordinary help even while
    // switching is refused.
    if (refusal && !selected) {
        return QString::fromStdString(*refusal);
    }
    return QStringLiteral("Stream, preview and record in %1 (%2)")
        .arg(canvasName(canvas).toLower(), canvasRatio(canvas));
}

std::vector<Platform> suitedPlatforms(const std::vector<Destination>& enabled, CanvasID canvas) {
    std::vector<Platform> out;
    std::set<Platform> seen;
    for (const Destination& destination : enabled) {
        const PlatformSpec& entry = spec(destination.platform);
        const OrientationSupport& support = canvas == CanvasID::vertical ? entry.portrait : entry.landscape;
        // The platform enters the set only after the fit test passes. The set drops repeats while
        // the vector keeps list order: two enabled destinations on one recommended platform give
        // one entry, at the place of the first.
        if (support.fit == OrientationFit::recommended && seen.insert(destination.platform).second) {
            out.push_back(destination.platform);
        }
    }
    return out;
}

QString suitsHelp(const std::vector<Platform>& platforms) {
    std::vector<std::string> names;
    for (Platform platform : platforms) {
        names.emplace_back(displayName(platform));
    }
    return QStringLiteral("Suits ") + QString::fromStdString(joinedNames(names));
}

// Tries up to three icons at once, then falls back to one, never to two out of three. Three need 3
// × 22 + 2 × 3 = 72, two need 47 and one needs 22. With room for 50, three suited platforms show
// one icon, while two suited platforms show both.
int brandIconsShown(int suits, double room) {
    int three = std::min(suits, 3);
    if (three > 0 && three * iconSide + (three - 1) * iconGap <= room) {
        return three;
    }
    return suits > 0 && iconSide <= room ? 1 : 0;
}

std::optional<OrientationNotice> orientationNotice(const AppModel& model) {
    // The notice wins over the hint, so the hint for the current canvas shows once the model holds
    // no notice.
    if (const auto& notice = model.orientationNotice()) {
        return OrientationNotice{QString::fromStdString(*notice), true};
    }
    if (auto hint = model.orientationHint(model.settings().orientation)) {
        return OrientationNotice{QString::fromStdString(*hint), false};
    }
    return std::nullopt;
}

void paintOrientationGlyph(QPainter& painter, QPointF topLeft, CanvasID canvas, bool selected) {
    QColor color = Theme::color(selected ? ThemeColor::accent : ThemeColor::secondary);
    QSizeF size = canvas == CanvasID::vertical ? QSizeF(17, 30) : QSizeF(30, 17);
    // Centres the shape in the 32-unit frame: the landscape one is offset by (1, 7.5), the
    // vertical one by (7.5, 1).
    QRectF shape(topLeft + QPointF((glyphFrame - size.width()) / 2, (glyphFrame - size.height()) / 2), size);
    // Stroked inside: the 2-point line sits within the shape's bounds.
    QRectF inside = shape.adjusted(1, 1, -1, -1);
    painter.setBrush(kit::withOpacity(color, 0.15));
    painter.setPen(QPen(color, 2));
    painter.drawRoundedRect(inside, 2, 2);
}

OrientationTile::OrientationTile(CanvasID canvas, bool compact, QWidget* parent)
    : QAbstractButton(parent), canvas_(canvas), compact_(compact) {
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(canvasName(canvas) + QStringLiteral(" ") + canvasRatio(canvas));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The selected look comes from State, so a click must not toggle the button by itself.
    setCheckable(false);
}

void OrientationTile::setState(State state) {
    // Compared before the move below, which overwrites the old suits.
    bool sameSuits = state.suits == state_.suits;
    state_ = std::move(state);
    // Accessibility: a selected tile says so.
    setAccessibleDescription(state_.selected ? QStringLiteral("selected") : QString());
    // Icon widgets are rebuilt only for a changed platform list; other updates keep the existing
    // ones. A new tile has neither suits nor icons, so the two start out in agreement.
    if (!sameSuits) {
        for (QWidget* icon : icons_) {
            delete icon;
        }
        icons_.clear();
        if (!compact_) {
            // Three matches the most that brandIconsShown() returns, so placeIcons() finds a
            // widget for any count it is given.
            for (std::size_t i = 0; i < std::min<std::size_t>(state_.suits.size(), 3); ++i) {
                auto* icon = new kit::BrandIcon(state_.suits[i], iconSide, this);
                // The whole tile takes the click; the icons' help comes from the tile.
                icon->setAttribute(Qt::WA_TransparentForMouseEvents);
                icons_.push_back(icon);
            }
        }
        suitsHelp_ = state_.suits.empty() || compact_ ? QString() : suitsHelp(state_.suits);
    }
    // Needed even with the same suits: a longer resolution text leaves less room for icons. It
    // also makes newly created icons visible, since a child added to a shown parent stays hidden
    // until told otherwise.
    placeIcons();
    update();
}

void OrientationTile::resizeEvent(QResizeEvent*) {
    placeIcons();
}

// Lays the icons out leftwards from the selection mark and records the area they cover for
// event(). At width 400 with m at 12, right is 400 - 12 - 20 - 12 = 356, so three icons start at
// 356 - 66 - 6 = 284. Icons beyond the shown count are hidden, not deleted, and return when the
// tile widens.
void OrientationTile::placeIcons() {
    double m = Theme::space().m;
    int shown = iconsShown();
    double right = width() - m - markSide - m;
    double x = right - shown * iconSide - std::max(shown - 1, 0) * iconGap;
    iconsRect_ = QRectF(x, (height() - iconSide) / 2, right - x, iconSide).toAlignedRect();
    for (std::size_t i = 0; i < icons_.size(); ++i) {
        bool visible = static_cast<int>(i) < shown;
        icons_[i]->setVisible(visible);
        if (visible) {
            icons_[i]->move(static_cast<int>(x + static_cast<double>(i) * (iconSide + iconGap)),
                            static_cast<int>((height() - iconSide) / 2));
        }
    }
}

bool OrientationTile::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip && !suitsHelp_.isEmpty()) {
        auto* help = static_cast<QHelpEvent*>(event);
        // Over the icons the tip names the platforms. Elsewhere the event goes on to the base
        // class, which shows the tool tip set by refresh().
        if (iconsShown() > 0 && iconsRect_.contains(help->pos())) {
            QToolTip::showText(help->globalPos(), suitsHelp_, this, iconsRect_);
            return true;
        }
    }
    return QAbstractButton::event(event);
}

// The wider of the two text lines, with the same gap between name and ratio as in paintEvent(). A
// compact tile has no second line.
double OrientationTile::textWidth() const {
    QFontMetricsF headline(Theme::font(ThemeFont::headline));
    QFontMetricsF stat(statFont());
    double first = headline.horizontalAdvance(canvasName(canvas_)) + Theme::space().xs +
                   stat.horizontalAdvance(canvasRatio(canvas_));
    double second = compact_ ? 0 : stat.horizontalAdvance(state_.resolution);
    return std::max(first, second);
}

int OrientationTile::iconsShown() const {
    if (compact_) {
        return 0;
    }
    double m = Theme::space().m;
    // What is left after the outer margins, glyph, text and mark, with a gap m between neighbours.
    // At width 400, m 12 and text 120 that is 168, enough for three icons. The result can be
    // negative on a narrow tile, which brandIconsShown() answers with none.
    double room = width() - 2 * m - glyphFrame - m - textWidth() - m - markSide - m;
    return brandIconsShown(static_cast<int>(state_.suits.size()), room);
}

QSize OrientationTile::sizeHint() const {
    double m = Theme::space().m;
    // Icons are left out, so they appear only in width beyond the hint. Rounding up below keeps a
    // fraction of a pixel from being cut off the text.
    double w = 2 * m + glyphFrame + m + textWidth() + m + markSide;
    double h = compact_ ? Theme::space().row : 56;
    return {static_cast<int>(std::ceil(w)), static_cast<int>(h)};
}

QSize OrientationTile::minimumSizeHint() const {
    // Covers glyph, mark and four gaps but no text, so a layout may squeeze the tile below the
    // width of its texts.
    return {static_cast<int>(glyphFrame + markSide + 4 * Theme::space().m), sizeHint().height()};
}

void OrientationTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Applies to everything drawn below, so a blocked tile fades as a whole.
    painter.setOpacity(state_.blocked ? 0.55 : 1.0);
    const bool selected = state_.selected;
    double r = Theme::radius().m;
    double m = Theme::space().m;

    QRectF box(rect());
    double line = selected ? 2 : 1;
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::color(selected ? ThemeColor::cardRaised : ThemeColor::card));
    painter.drawRoundedRect(box, r, r);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Theme::color(selected ? ThemeColor::accent : ThemeColor::hairline), line));
    // A pen is centred on its path, so the outline moves in by half its width to stay inside the
    // tile: 1 for the selected line of 2, otherwise 0.5. The corner radius shrinks by the same
    // amount to stay concentric with the filled box.
    QRectF outline = box.adjusted(line / 2, line / 2, -line / 2, -line / 2);
    painter.drawRoundedRect(outline, r - line / 2, r - line / 2);

    double x = m;
    paintOrientationGlyph(painter, QPointF(x, (height() - glyphFrame) / 2), canvas_, selected);
    x += glyphFrame + m;

    QFont headline = Theme::font(ThemeFont::headline);
    QFont stat = statFont();
    QFontMetricsF hm(headline);
    QFontMetricsF sm(stat);
    // Without a second line the headline is centred alone, as blockH then counts just its height.
    bool twoLines = !compact_ && !state_.resolution.isEmpty();
    double blockH = twoLines ? hm.height() + 1 + sm.height() : hm.height();
    double top = (height() - blockH) / 2;
    // drawText() at a point takes the baseline, not the top, hence the added ascent.
    double baseline = top + hm.ascent();
    painter.setFont(headline);
    painter.setPen(Theme::color(ThemeColor::text));
    painter.drawText(QPointF(x, baseline), canvasName(canvas_));
    painter.setFont(stat);
    painter.setPen(Theme::color(selected ? ThemeColor::text : ThemeColor::secondary));
    painter.drawText(QPointF(x + hm.horizontalAdvance(canvasName(canvas_)) + Theme::space().xs, baseline),
                     canvasRatio(canvas_));
    if (twoLines) {
        painter.setPen(Theme::color(ThemeColor::secondary));
        painter.drawText(QPointF(x, top + hm.height() + 1 + sm.ascent()), state_.resolution);
    }

    QRectF mark(width() - m - markSide, (height() - markSide) / 2, markSide, markSide);

    // The selection mark.
    QColor markColor = Theme::color(selected ? ThemeColor::accent : ThemeColor::secondary);
    painter.setPen(QPen(markColor, 2));
    painter.setBrush(Qt::NoBrush);
    // The 2-wide ring fills the outer 2 units of the mark. The disc below starts 3 units in, which
    // leaves a 1-unit gap between them.
    painter.drawEllipse(mark.adjusted(1, 1, -1, -1));
    if (selected) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(markColor);
        painter.drawEllipse(mark.adjusted(3, 3, -3, -3));
        painter.setPen(
            QPen(Theme::color(ThemeColor::panel), 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        QPointF c = mark.center();
        // The tick's points are offsets from the mark's centre, so it follows the mark when the
        // tile is resized.
        painter.drawPolyline(
            QPolygonF({c + QPointF(-3.2, 0.2), c + QPointF(-1, 2.5), c + QPointF(3.4, -2.4)}));
    }
}

OrientationChooser::OrientationChooser(qt::QtAppModel& model, Style style, QWidget* parent)
    : QWidget(parent), model_(model) {
    setAccessibleName(QStringLiteral("Orientation"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(static_cast<int>(Theme::space().s));
    bool compact = style == Style::compact;
    landscape_ = new OrientationTile(CanvasID::landscape, compact, this);
    vertical_ = new OrientationTile(CanvasID::vertical, compact, this);
    if (compact) {
        auto* row = new QHBoxLayout;
        row->setSpacing(static_cast<int>(Theme::space().s));
        row->addWidget(landscape_);
        row->addWidget(vertical_);
        stack->addLayout(row);
    } else {
        auto* title = new QLabel(QStringLiteral("Orientation"), this);
        title->setFont(Theme::font(ThemeFont::headline));
        stack->addWidget(title);
        stack->addWidget(landscape_);
        stack->addWidget(vertical_);
    }
    noticeRow_ = new QWidget(this);
    auto* noticeLine = new QHBoxLayout(noticeRow_);
    noticeLine->setContentsMargins(0, 0, 0, 0);
    noticeLine->setSpacing(static_cast<int>(Theme::space().xs));
    noticeIcon_ = new QLabel(noticeRow_);
    noticeIcon_->setAlignment(Qt::AlignTop);
    notice_ = new QLabel(noticeRow_);
    notice_->setObjectName(QStringLiteral("orientationNotice"));
    notice_->setWordWrap(true);
    // Set before the height cap below, which is measured with this font.
    notice_->setFont(Theme::font(ThemeFont::caption));
    notice_->setProperty("role", QStringLiteral("secondary"));
    // Three lines at most, and always the height they need.
    notice_->setMaximumHeight(3 * QFontMetrics(notice_->font()).lineSpacing());
    notice_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    noticeLine->addWidget(noticeIcon_, 0, Qt::AlignTop);
    noticeLine->addWidget(notice_, 1);
    stack->addWidget(noticeRow_);
    for (OrientationTile* tile : {landscape_, vertical_}) {
        // Passes the choice to the model without touching the tile, so a refused switch leaves the
        // old tile selected.
        connect(tile, &QAbstractButton::clicked, this,
                [this, tile] { model_.model().setOrientation(tile->canvas()); });
    }
    onModelChange(model_, this,
                  ChangeSet(ModelChange::settings) | ModelChange::destinations | ModelChange::session |
                      ModelChange::view,
                  [this] { refresh(); });
    refresh();
}

OrientationTile* OrientationChooser::tile(CanvasID canvas) const {
    // Anything but vertical maps to the landscape tile, the same split refresh() uses for the
    // output settings.
    return canvas == CanvasID::vertical ? vertical_ : landscape_;
}

void OrientationChooser::refresh() {
    AppModel& m = model_.model();
    const Settings& s = m.settings();
    auto refusal = m.switchingBlockedMessage();
    std::vector<Destination> enabled = m.enabledDestinations();
    for (OrientationTile* tile : {landscape_, vertical_}) {
        CanvasID canvas = tile->canvas();
        const CanvasOutputSettings& output =
            canvas == CanvasID::vertical ? s.encoding.vertical : s.encoding.landscape;
        OrientationTile::State state;
        state.selected = s.orientation == canvas;
        // Same rule as in orientationHelp(): the current canvas is never dimmed.
        state.blocked = refusal.has_value() && !state.selected;
        state.resolution =
            QStringLiteral("%1×%2 · %3 fps").arg(output.width).arg(output.height).arg(output.fps);
        state.suits = suitedPlatforms(enabled, canvas);
        // Has to come before setState(), which takes the state by move.
        tile->setToolTip(orientationHelp(canvas, refusal, state.selected));
        tile->setState(std::move(state));
    }
    auto notice = orientationNotice(m);
    // Hiding the whole row drops icon and text together, so the pixmap of an earlier notice can
    // stay in its label unseen.
    noticeRow_->setVisible(notice.has_value());
    notice_->setText(notice ? notice->text : QString());
    noticeSymbol_ =
        notice ? (notice->isNotice ? QStringLiteral("info.circle") : QStringLiteral("lightbulb")) : QString();
    if (notice) {
        // Drawn slightly larger than the caption text and at the widget's pixel ratio, so it stays
        // sharp on high-density screens.
        noticeIcon_->setPixmap(kit::Icons::pixmap(noticeSymbol_, Theme::color(ThemeColor::secondary),
                                                  static_cast<int>(Theme::type().caption + 2),
                                                  devicePixelRatioF()));
    }
}

} // namespace divezuz::window
