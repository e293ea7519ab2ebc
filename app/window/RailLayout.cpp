/*
 * Lays out the window as a stage, an optional panel beside it and a rail of tabs at the right
 * edge. The constructor builds all panel contents up front and setPanelRaw shows at most one. The
 * open panel is held as a string, panelRaw_, which is also what goes into the view defaults. A tab
 * click goes through tapTab to setPanelRaw, which saves a changed name, switches contents and
 * tabs, and calls place to set the geometry.
 */
#include "app/window/RailLayout.h"

#include "app/kit/Icons.h"
#include "app/kit/Theme.h"
#include "app/qt/QtAppModel.h"
#include "app/window/CompactMixer.h"
#include "app/window/LayoutPieces.h"
#include "app/window/OrientationChooser.h"
#include "app/window/PanelRegion.h"
#include "app/window/RailGoLiveControl.h"
#include "app/window/StageCaption.h"
#include "app/window/StageView.h"
#include "app/window/StatusPills.h"
#include "platform/foundation/UserDefaults.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QLinearGradient>
#include <QPainter>

namespace divezuz::window {

using kit::Theme;
using kit::ThemeColor;
using kit::ThemeFont;

namespace {

// Gives the order of the tabs from top to bottom. Each value also serves as an index into
// contents_ and tabs_, so a new panel needs an entry here and room in both arrays.
constexpr std::array<RailPanel, 4> panels{RailPanel::scenes, RailPanel::sources, RailPanel::audio,
                                          RailPanel::destinations};

QString symbol(RailPanel panel) {
    switch (panel) {
    case RailPanel::scenes:
        return QStringLiteral("square.stack.3d.up");
    case RailPanel::sources:
        return QStringLiteral("square.on.square");
    case RailPanel::audio:
        return QStringLiteral("waveform");
    case RailPanel::destinations:
        return QStringLiteral("antenna.radiowaves.left.and.right");
    }
    // Reached only for a value outside the enumerators, since each of them returns above.
    return {};
}

/// The stage's lower overlay: clear at the top to 72 % black at the bottom; takes no clicks.
class StageShade : public QWidget {
public:
    // The attribute also covers child widgets, so clicks on the badge and caption placed in the
    // shade pass through to what lies below.
    explicit StageShade(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QLinearGradient gradient(0, 0, 0, height());
        gradient.setColorAt(0, QColor(0, 0, 0, 0));
        // 0.72 × 255 is 183.6, cut to an alpha of 183.
        gradient.setColorAt(1, QColor(0, 0, 0, static_cast<int>(0.72 * 255)));
        painter.fillRect(rect(), gradient);
    }
};

/// A panel tab: the symbol in a 48 × 40 tile over the title; the whole 84 × 72 box takes the click.
class RailTab : public QAbstractButton {
public:
    RailTab(RailPanel panel, QWidget* parent) : QAbstractButton(parent), panel_(panel) {
        setText(QString::fromLatin1(title(panel).data(), static_cast<qsizetype>(title(panel).size())));
        // toString's characters are read without a length, so they must end in a null; title is
        // passed with its size.
        setObjectName(QStringLiteral("railTab-") + QString::fromLatin1(toString(panel).data()));
        setAccessibleName(text());
        setFixedSize(84, 72);
        setCursor(Qt::PointingHandCursor);
    }
    void setOpen(bool open) {
        open_ = open;
        // The open state is otherwise shown only by colour, so it is also put into words for
        // assistive tools.
        setAccessibleDescription(open ? QStringLiteral("selected") : QString());
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        double xs = Theme::space().xs;
        QFont caption = Theme::font(ThemeFont::captionStrong);
        double captionH = QFontMetricsF(caption).height();
        // Tile, gap and caption are centred as one block: with a gap of 4 and a caption height of
        // 16, top is (72 - 40 - 4 - 16) / 2 = 6, and the caption starts at 50.
        double top = (height() - 40 - xs - captionH) / 2;
        QRectF tile((width() - 48) / 2.0, top, 48, 40);
        double r = Theme::radius().m;
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::color(open_ ? ThemeColor::accentFill : ThemeColor::cardRaised));
        painter.drawRoundedRect(tile, r, r);
        QPixmap glyph =
            kit::Icons::pixmap(symbol(panel_), Theme::color(open_ ? ThemeColor::onAccent : ThemeColor::text),
                               20, devicePixelRatioF());
        painter.drawPixmap(QPointF(tile.center().x() - 10, tile.center().y() - 10), glyph);
        // One line, shrinking to 0.9 before it would clip.
        QFontMetricsF metrics(caption);
        if (metrics.horizontalAdvance(text()) > width()) {
            // A single step, not a loop: a title 90 wide comes down to about 81 and fits the 84.
            // The caption's height keeps the value measured before shrinking.
            caption.setPointSizeF(caption.pointSizeF() * 0.9);
        }
        painter.setFont(caption);
        painter.setPen(Theme::color(open_ ? ThemeColor::text : ThemeColor::secondary));
        painter.drawText(QRectF(0, tile.bottom() + xs, width(), captionH), Qt::AlignCenter, text());
    }

private:
    RailPanel panel_;
    bool open_ = false;
};

} // namespace

RailLayout::RailLayout(const SlotContext& context, const ViewSlots& viewSlots, UserDefaults* viewDefaults,
                       QWidget* parent)
    : WindowLayout(context, ThemeColor::stage, parent), viewDefaults_(viewDefaults) {
    setObjectName(QStringLiteral("railLayout"));
    const kit::SpaceTokens& space = Theme::space();
    int l = static_cast<int>(space.l);
    // viewDefaults_ may be null; then, as when nothing is stored, the destinations panel opens
    // first. The member is set directly, as setPanelRaw needs widgets that do not exist yet.
    panelRaw_ =
        QString::fromStdString(viewDefaults_ ? viewDefaults_->string(panelKey).value_or("destinations")
                                             : std::string("destinations"));

    // The shade is a sibling of the stage, not its child, so place must keep it on top.
    stage_ = new StageView(context, viewSlots, 0, this);
    shade_ = new StageShade(this);
    auto* overlay = new QVBoxLayout(shade_);
    overlay->setContentsMargins(static_cast<int>(space.xl), l, static_cast<int>(space.xl), l);
    overlay->setSpacing(static_cast<int>(space.s));
    badge_ = new OnAirBadge(&context.model, false, shade_);
    badge_->setOnDark(true);
    caption_ = new StageCaption(context.model, true, shade_);
    // The stretch takes any spare height, which holds the badge and caption at the bottom, where
    // the shade is darkest.
    overlay->addStretch();
    overlay->addWidget(badge_);
    overlay->addWidget(caption_);

    panel_ = new PanelRegion(ThemeColor::panel, PanelRegion::Rule::leading, this);
    auto* panelStack = new QVBoxLayout(panel_);
    panelStack->setContentsMargins(l, l, l, l);
    panelStack->setSpacing(0);
    contents_[static_cast<std::size_t>(RailPanel::scenes)] =
        makeSidebar(context, viewSlots, ViewSlot::sidebarScenes, panel_);
    contents_[static_cast<std::size_t>(RailPanel::sources)] =
        makeSidebar(context, viewSlots, ViewSlot::sidebarSources, panel_);

    auto* audio = new QWidget(panel_);
    auto* audioColumn = new QVBoxLayout(audio);
    audioColumn->setContentsMargins(0, 0, 0, 0);
    audioColumn->addWidget(new CompactMixer(context, viewSlots, 8, false, audio));
    // Keeps the mixer at the top of the panel instead of letting it spread over the full height.
    audioColumn->addStretch();
    contents_[static_cast<std::size_t>(RailPanel::audio)] = audio;

    auto* platforms = new QWidget(panel_);
    auto* platformsColumn = new QVBoxLayout(platforms);
    platformsColumn->setContentsMargins(0, 0, 0, 0);
    platformsColumn->setSpacing(l);
    chooser_ = new OrientationChooser(context.model, OrientationChooser::Style::tiles, platforms);
    platformsColumn->addWidget(chooser_);
    addGoingLivePieces(platformsColumn, context, viewSlots, platforms);
    contents_[static_cast<std::size_t>(RailPanel::destinations)] = platforms;
    // All four contents share one column. A box layout gives hidden widgets no space, so the
    // single visible one fills the panel.
    for (QWidget* content : contents_) {
        panelStack->addWidget(content);
    }

    rail_ = new PanelRegion(ThemeColor::window, PanelRegion::Rule::leading, this);
    auto* tabs = new QVBoxLayout(rail_);
    tabs->setContentsMargins(4, l, 4, l);
    tabs->setSpacing(static_cast<int>(space.s));
    for (RailPanel p : panels) {
        auto* tab = new RailTab(p, rail_);
        tabs_[static_cast<std::size_t>(p)] = tab;
        tabs->addWidget(tab, 0, Qt::AlignHCenter);
        connect(tab, &QAbstractButton::clicked, this, [this, p] { tapTab(p); });
    }
    tabs->addStretch();
    // A slot may supply its own control; the built-in one is made only when the slot returns none.
    // Either way the stretch above pushes it to the foot of the rail.
    goLive_ = viewSlots.make(ViewSlot::railGoLive, context, {}, rail_);
    if (!goLive_) {
        goLive_ = new RailGoLiveControl(context, rail_);
    }
    tabs->addWidget(goLive_, 0, Qt::AlignHCenter);
    // Comes last because it touches contents_, tabs_ and, through place, the stage, shade, panel
    // and rail. The name equals panelRaw_, so this first call writes nothing to the defaults.
    setPanelRaw(panelRaw_);
}

// The content widget of the open panel, not the region around it; null when the stored name
// matches no panel.
QWidget* RailLayout::panel() const {
    auto open = railPanelFromString(panelRaw_.toStdString());
    return open ? panelContent(*open) : nullptr;
}

void RailLayout::setPanelRaw(const QString& raw) {
    // Compared before panelRaw_ is overwritten, so only a real change is saved.
    if (raw != panelRaw_ && viewDefaults_) {
        (void)viewDefaults_->setString(panelKey, raw.toStdString());
    }
    panelRaw_ = raw;
    auto open = railPanelFromString(raw.toStdString());
    for (RailPanel p : panels) {
        // An unknown name gives an empty optional, which equals no panel: all contents are hidden
        // and all tabs closed.
        bool shown = open == p;
        contents_[static_cast<std::size_t>(p)]->setVisible(shown);
        // The cast holds because the constructor puts only RailTab objects into tabs_.
        static_cast<RailTab*>(tabs_[static_cast<std::size_t>(p)])->setOpen(shown);
    }
    place();
}

void RailLayout::tapTab(RailPanel panel) {
    QString raw = QString::fromLatin1(toString(panel).data());
    // A tap on the open tab closes its panel; a tap on another tab switches to that one directly.
    setPanelRaw(panelRaw_ == raw ? QString() : raw);
}

void RailLayout::place() {
    double W = width();
    double H = height();
    // The geometry depends on the open panel as well as the width, so setPanelRaw must update
    // panelRaw_ before calling this.
    RailGeometry g = railGeometry(W, panelRaw_.toStdString());
    stage_->setGeometry(QRectF(0, 0, g.stageW, H).toRect());
    double shadeH = shade_->sizeHint().height();
    // The shade is as tall as its contents ask and sits on the bottom edge: a hint of 120 in a
    // height of 900 puts it at 780.
    shade_->setGeometry(QRectF(0, H - shadeH, g.stageW, shadeH).toRect());
    shade_->raise();
    // Without a panel in the geometry the whole region is hidden, hairline included, not just its
    // contents.
    panel_->setVisible(g.panel.has_value());
    panel_->setGeometry(QRectF(g.stageW, 0, g.panelW, H).toRect());
    rail_->setGeometry(QRectF(W - RailGeometry::railW, 0, RailGeometry::railW, H).toRect());
}

} // namespace divezuz::window
