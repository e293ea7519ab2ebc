#include "app/window/MainView.h"

#include "app/kit/EmptyStateView.h"
#include "app/kit/Icons.h"
#include "app/kit/KitButton.h"
#include "app/kit/SmallViews.h"
#include "app/kit/Theme.h"
#include "app/live/DestinationList.h"
#include "app/live/GoLiveButton.h"
#include "app/live/LiveSheets.h"
#include "app/live/NoticeLine.h"
#include "app/live/RecordToggle.h"
#include "app/model/AppModel.h"
#include "app/qt/QtAppModel.h"
#include "app/window/OrientationChooser.h"
#include "app/window/PreviewView.h"
#include "app/window/StatusPills.h"
#include "platform/foundation/UserDefaults.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>

namespace divezuz::window {

using kit::Theme;
using kit::ThemeColor;
using kit::ThemeFont;

namespace {

constexpr std::string_view railPanelKey = "rail.panel";

/// A region painted in one token colour, with an optional rule along its leading or top edge.
class Region : public QWidget {
public:
    enum class Rule { none, leading, top };
    Region(ThemeColor fill, Rule rule, QWidget* parent) : QWidget(parent), fill_(fill), rule_(rule) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), Theme::color(fill_));
        if (rule_ == Rule::leading) {
            painter.fillRect(QRect(0, 0, 1, height()), Theme::color(ThemeColor::hairline));
        } else if (rule_ == Rule::top) {
            painter.fillRect(QRect(0, 0, width(), 1), Theme::color(ThemeColor::hairline));
        }
    }

private:
    ThemeColor fill_;
    Rule rule_;
};

/// The stage backdrop; the preview inside keeps the canvas's aspect.
class StageBox : public QWidget {
public:
    explicit StageBox(QWidget* parent) : QWidget(parent) {}
    PreviewView* view = nullptr;
    QWidget* overlay = nullptr;
    CanvasID canvas = CanvasID::landscape;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), Theme::color(ThemeColor::stage));
    }
    void resizeEvent(QResizeEvent*) override { layoutView(); }

public:
    void layoutView() {
        if (!view) {
            return;
        }
        double l = Theme::space().l;
        QSizeF aspect = canvas == CanvasID::vertical ? QSizeF(9, 16) : QSizeF(16, 9);
        QSizeF room(std::max(0.0, width() - 2 * l), std::max(0.0, height() - 2 * l));
        QSizeF fitted = aspect.scaled(room, Qt::KeepAspectRatio);
        view->setGeometry(
            QRectF(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted)
                .toRect());
        if (overlay) {
            int h = overlay->sizeHint().height();
            overlay->setGeometry(0, height() - h, width(), h);
            overlay->raise();
        }
    }
};

/// The rail's stage overlay: clear at the top to 72 % black at the bottom; takes no clicks.
class StageShade : public QWidget {
public:
    explicit StageShade(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QLinearGradient gradient(0, 0, 0, height());
        gradient.setColorAt(0, QColor(0, 0, 0, 0));
        gradient.setColorAt(1, QColor(0, 0, 0, static_cast<int>(0.72 * 255)));
        painter.fillRect(rect(), gradient);
    }
};

/// A rail tab: the panel's symbol in a 48 × 40 tile over its title.
class RailTab : public kit::KitButton {
public:
    RailTab(RailPanel panel, QWidget* parent)
        : KitButton(QString::fromLatin1(title(panel).data()), parent), panel_(panel) {
        setFixedSize(84, 72);
        setAccessibleName(text());
    }
    RailPanel panel() const { return panel_; }
    bool open = false;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QRectF tile((width() - 48) / 2.0, 4, 48, 40);
        double r = Theme::radius().m;
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::color(open ? ThemeColor::accentFill : ThemeColor::cardRaised));
        painter.drawRoundedRect(tile, r, r);
        static const char* symbols[] = {"rectangle.on.rectangle", "square.on.square", "waveform",
                                        "dot.radiowaves.left.and.right"};
        QPixmap symbol = kit::Icons::pixmap(QString::fromLatin1(symbols[static_cast<int>(panel_)]),
                                            Theme::color(open ? ThemeColor::onAccent : ThemeColor::text), 20,
                                            devicePixelRatioF());
        painter.drawPixmap(QPointF(tile.center().x() - 10, tile.center().y() - 10), symbol);
        QFont caption = Theme::font(ThemeFont::captionStrong);
        painter.setFont(caption);
        painter.setPen(Theme::color(open ? ThemeColor::text : ThemeColor::secondary));
        painter.drawText(QRectF(0, 48, width(), 20), Qt::AlignCenter, text());
    }

private:
    RailPanel panel_;
};

QString activeSceneName(const AppModel& m) {
    const StudioScene* scene = m.collection().activeScene();
    return scene ? QString::fromStdString(scene->name) : QString();
}

QDateTime toQt(const Date& date) {
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(date.unixTime() * 1000), Qt::UTC);
}

} // namespace

QString stopAllMessage(bool instagram, bool tiktok, bool recordingTied) {
    QStringList lines;
    if (instagram) {
        lines << QStringLiteral(
            "Instagram: end the live in Live Producer first, or viewers see a frozen last frame.");
    }
    if (tiktok) {
        lines << QStringLiteral("TikTok: end the LIVE in LIVE Center too.");
    }
    if (recordingTied) {
        lines << QStringLiteral("Recordings are finalised when you stop.");
    }
    return lines.isEmpty() ? QStringLiteral("Every destination stops at once.")
                           : lines.join(QLatin1Char('\n'));
}

bool opensOnboarding(bool onboardingDone, const std::optional<std::string>& route, bool scenario,
                     bool fresh) {
    if (onboardingDone) {
        return false;
    }
    if (route) {
        return *route == "onboarding";
    }
    return !scenario && !fresh;
}

QString stageCaption(const std::optional<std::string>& sceneName, CanvasID canvas) {
    QString scene = sceneName ? QString::fromStdString(*sceneName) : QStringLiteral("Scene");
    return scene + QStringLiteral(" · ") + canvasRatio(canvas);
}

MainView::MainView(qt::QtAppModel& model, std::shared_ptr<preview::PreviewHub> hub, MainViewActions actions,
                   UserDefaults* viewDefaults, bool forcePreview, QWidget* parent)
    : QWidget(parent), model_(model), hub_(std::move(hub)), actions_(std::move(actions)),
      viewDefaults_(viewDefaults), layout_(Theme::direction().layout) {
    setObjectName(QStringLiteral("mainView"));
    const kit::SpaceTokens& space = Theme::space();
    int l = static_cast<int>(space.l);
    CanvasID canvas = model_.model().settings().orientation;

    auto* stageBox = new StageBox(this);
    stageBox_ = stageBox;
    stage_ = new PreviewView(hub_, preview::PreviewFeed::canvas(canvas), false, forcePreview, stageBox);
    stage_->setObjectName(QStringLiteral("stage"));
    stageBox->view = stage_;
    stageBox->canvas = canvas;

    caption_ = new QLabel(this);
    caption_->setFont(Theme::font(ThemeFont::caption));
    caption_->setProperty("role", QStringLiteral("secondary"));

    badge_ = new OnAirBadge(layout_ == kit::DirectionLayout::marquee, this);
    chooser_ =
        new OrientationChooser(model_,
                               layout_ == kit::DirectionLayout::marquee ? OrientationChooser::Style::compact
                                                                        : OrientationChooser::Style::tiles,
                               this);
    bool marquee = layout_ == kit::DirectionLayout::marquee;
    sheets_ = new live::LiveSheets(model_, this);
    destinations_ = new live::DestinationList(
        model_, marquee, [this](const Destination& d) { sheets_->edit(d); }, this);
    if (!marquee) {
        notice_ = new live::NoticeLine(model_, this);
        record_ = new live::RecordToggle(model_, this);
    }
    goLive_ = new live::GoLiveButton(
        model_, !marquee, [this] { confirmStopAll(); }, this);
    auto* mixer = new kit::EmptyStateView(
        QStringLiteral("waveform"), QStringLiteral("No audio sources"),
        QStringLiteral("Microphones and other sounds of the scene appear here."), nullptr, this);
    mixerSlot_ = mixer;

    auto column = [&](QWidget* owner) {
        auto* box = new QVBoxLayout(owner);
        box->setContentsMargins(l, l, l, l);
        box->setSpacing(l);
        return box;
    };

    switch (layout_) {
    case kit::DirectionLayout::board: {
        rightColumn_ = new Region(ThemeColor::panel, Region::Rule::leading, this);
        QVBoxLayout* right = column(rightColumn_);
        right->addWidget(badge_);
        right->addWidget(chooser_);
        right->addWidget(new kit::Hairline(rightColumn_));
        right->addWidget(destinations_, 1);
        right->addWidget(notice_);
        right->addWidget(record_);
        right->addWidget(goLive_);
        for (QWidget* w :
             std::initializer_list<QWidget*>{badge_, chooser_, destinations_, notice_, record_, goLive_}) {
            w->setParent(rightColumn_);
        }
        lowerPanel_ = new Region(ThemeColor::panel, Region::Rule::top, this);
        QVBoxLayout* lower = column(lowerPanel_);
        mixerSlot_->setParent(lowerPanel_);
        lower->addWidget(mixerSlot_, 0, Qt::AlignTop);
        lower->addStretch();
        break;
    }
    case kit::DirectionLayout::marquee: {
        band_ = new Region(ThemeColor::panel, Region::Rule::none, this);
        auto* row = new QHBoxLayout(band_);
        row->setContentsMargins(static_cast<int>(space.xl), 0, static_cast<int>(space.xl), 3);
        row->setSpacing(l);
        status_ = new QLabel(band_);
        status_->setObjectName(QStringLiteral("marqueeStatus"));
        status_->setFont(Theme::font(ThemeFont::status));
        badge_->setParent(band_);
        goLive_->setParent(band_);
        row->addWidget(badge_, 0, Qt::AlignVCenter);
        row->addWidget(status_, 1, Qt::AlignVCenter);
        row->addWidget(goLive_, 0, Qt::AlignVCenter);
        lowerPanel_ = new Region(ThemeColor::panel, Region::Rule::top, this);
        auto* strip = new QHBoxLayout(lowerPanel_);
        strip->setContentsMargins(l, l, l, l);
        strip->setSpacing(l);
        auto* left = new QVBoxLayout;
        left->setSpacing(static_cast<int>(space.s));
        chooser_->setParent(lowerPanel_);
        destinations_->setParent(lowerPanel_);
        left->addWidget(chooser_);
        left->addWidget(destinations_, 1);
        strip->addLayout(left, 55);
        mixerSlot_->setParent(lowerPanel_);
        strip->addWidget(mixerSlot_, 45, Qt::AlignTop);
        break;
    }
    case kit::DirectionLayout::rail: {
        railPanel_ = QString::fromStdString(viewDefaults_
                                                ? viewDefaults_->string(railPanelKey).value_or("destinations")
                                                : std::string("destinations"));
        auto* shade = new StageShade(stageBox_);
        auto* overlay = new QVBoxLayout(shade);
        overlay->setContentsMargins(static_cast<int>(space.xl), l, static_cast<int>(space.xl), l);
        overlay->setSpacing(static_cast<int>(space.s));
        badge_->setParent(shade);
        caption_->setParent(shade);
        caption_->setStyleSheet(QStringLiteral("color: white;"));
        overlay->addWidget(badge_);
        overlay->addWidget(caption_);
        stageBox->overlay = shade;
        rightColumn_ = new Region(ThemeColor::panel, Region::Rule::leading, this);
        QVBoxLayout* panel = column(rightColumn_);
        for (QWidget* w :
             std::initializer_list<QWidget*>{chooser_, destinations_, notice_, record_, goLive_}) {
            w->setParent(rightColumn_);
        }
        panel->addWidget(chooser_);
        panel->addWidget(destinations_, 1);
        panel->addWidget(notice_);
        panel->addWidget(record_);
        panel->addWidget(goLive_);
        mixerSlot_->hide();
        rail_ = new Region(ThemeColor::window, Region::Rule::leading, this);
        auto* tabs = new QVBoxLayout(rail_);
        tabs->setContentsMargins(4, l, 4, l);
        tabs->setSpacing(static_cast<int>(space.s));
        for (RailPanel p :
             {RailPanel::scenes, RailPanel::sources, RailPanel::audio, RailPanel::destinations}) {
            auto* tab = new RailTab(p, rail_);
            tabs->addWidget(tab, 0, Qt::AlignHCenter);
            railTabs_.push_back(tab);
            connect(tab, &QAbstractButton::clicked, this, [this, p] {
                QString raw = QString::fromLatin1(toString(p).data());
                setRailPanel(railPanel_ == raw ? QString() : raw);
            });
        }
        tabs->addStretch();
        break;
    }
    }

    connect(&model_, &qt::QtAppModel::changed, this, &MainView::refresh);
    connect(&model_, &qt::QtAppModel::alertChanged, this, &MainView::showAlert);
    refresh();
}

void MainView::setRailPanel(const QString& raw) {
    railPanel_ = raw;
    if (viewDefaults_) {
        (void)viewDefaults_->setString(railPanelKey, raw.toStdString());
    }
    place();
    update();
}

void MainView::refresh() {
    AppModel& m = model_.model();
    CanvasID canvas = m.settings().orientation;
    auto* stageBox = static_cast<StageBox*>(stageBox_);
    if (stageBox->canvas != canvas) {
        stageBox->canvas = canvas;
        stage_->setFeed(preview::PreviewFeed::canvas(canvas));
        stageBox->layoutView();
    }
    QString scene = activeSceneName(m);
    caption_->setText(
        stageCaption(scene.isEmpty() ? std::nullopt : std::optional(scene.toStdString()), canvas));

    OnAirState state;
    state.live = m.isLive() || m.debugFakeLive();
    if (auto since = m.displayedLiveSince()) {
        state.liveSince = toQt(*since);
    }
    if (auto since = m.recordingSince()) {
        state.recordingSince = toQt(*since);
    }
    badge_->setState(state);

    bool live = state.live;
    if (status_) {
        int n = 0;
        int ready = 0;
        for (const Destination& d : m.destinations()) {
            if (d.enabled && spec(d.platform).accepts(canvas)) {
                ++n;
            }
        }
        std::optional<std::string> sceneName =
            scene.isEmpty() ? std::nullopt : std::optional(scene.toStdString());
        std::string text = marqueeStatusText(sceneName, canvas, live, n, ready, false);
        QString shown = QString::fromStdString(text);
        status_->setText(Theme::type().statusUppercase ? shown.toUpper() : shown);
    }
    place();
}

void MainView::resizeEvent(QResizeEvent*) {
    place();
}

void MainView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(
        rect(), Theme::color(layout_ == kit::DirectionLayout::rail ? ThemeColor::stage : ThemeColor::window));
    if (band_) {
        // The band's accent bar along its bottom edge.
        painter.fillRect(QRect(0, band_->geometry().bottom() - 2, width(), 3),
                         Theme::color(ThemeColor::accentFill));
    }
}

void MainView::place() {
    double W = width();
    double H = height();
    const kit::SpaceTokens& space = Theme::space();
    AppModel& m = model_.model();
    int sources = static_cast<int>(m.audioSources().size());
    switch (layout_) {
    case kit::DirectionLayout::board: {
        BoardGeometry g =
            boardGeometry(W, H, m.settings().orientation, m.settings().studioMode, true, sources, space);
        rightColumn_->setGeometry(QRectF(g.left, 0, g.right, H).toRect());
        if (g.sideBySide) {
            stageBox_->setGeometry(QRectF(0, 0, g.stageW, H).toRect());
            caption_->setGeometry(
                QRectF(g.stageW + space.l, space.l, g.left - g.stageW - 2 * space.l, 24).toRect());
            lowerPanel_->setGeometry(QRectF(g.stageW, 0, g.left - g.stageW, H).toRect());
            caption_->raise();
        } else {
            stageBox_->setGeometry(QRectF(0, 0, g.left, g.stageH).toRect());
            caption_->setGeometry(QRectF(space.l, g.stageH, g.left - 2 * space.l, 44).toRect());
            lowerPanel_->setGeometry(QRectF(0, g.stageH + 44, g.left, H - g.stageH - 44).toRect());
        }
        break;
    }
    case kit::DirectionLayout::marquee: {
        MarqueeGeometry g = marqueeGeometry(W, H, sources, space);
        band_->setGeometry(QRectF(0, 0, W, MarqueeGeometry::bandH).toRect());
        stageBox_->setGeometry(QRectF(0, MarqueeGeometry::bandH, W, g.stageH).toRect());
        caption_->setGeometry(QRectF(space.l, MarqueeGeometry::bandH + g.stageH - 28, W / 2, 24).toRect());
        caption_->raise();
        lowerPanel_->setGeometry(
            QRectF(0, MarqueeGeometry::bandH + g.stageH, W, H - MarqueeGeometry::bandH - g.stageH).toRect());
        break;
    }
    case kit::DirectionLayout::rail: {
        RailGeometry g = railGeometry(W, railPanel_.toStdString());
        stageBox_->setGeometry(QRectF(0, 0, g.stageW, H).toRect());
        rightColumn_->setVisible(g.panel == RailPanel::destinations);
        rightColumn_->setGeometry(QRectF(g.stageW, 0, g.panelW, H).toRect());
        rail_->setGeometry(QRectF(W - RailGeometry::railW, 0, RailGeometry::railW, H).toRect());
        for (kit::KitButton* tab : railTabs_) {
            auto* railTab = static_cast<RailTab*>(tab);
            railTab->open = g.panel == railTab->panel();
            railTab->update();
        }
        break;
    }
    }
    static_cast<StageBox*>(stageBox_)->layoutView();
}

void MainView::goLiveRoad() {
    if (layout_ == kit::DirectionLayout::rail && !goLive_->stopMode()) {
        setRailPanel(QString::fromLatin1(toString(RailPanel::destinations).data()));
    }
    goLive_->press();
}

bool MainView::confirmStopAll() {
    AppModel& m = model_.model();
    bool instagram = false;
    bool tiktok = false;
    for (const Destination& d : m.destinations()) {
        if (d.enabled) {
            instagram = instagram || d.platform == Platform::instagram;
            tiktok = tiktok || d.platform == Platform::tiktok;
        }
    }
    QMessageBox box(this);
    box.setObjectName(QStringLiteral("stopAll"));
    box.setText(QStringLiteral("Stop every destination?"));
    box.setInformativeText(stopAllMessage(instagram, tiktok, m.settings().recordingEnabled));
    QPushButton* stop = box.addButton(QStringLiteral("Stop All"), QMessageBox::DestructiveRole);
    box.addButton(QMessageBox::Cancel);
    box.exec();
    if (box.clickedButton() != stop) {
        return false;
    }
    if (actions_.stopStreaming) {
        actions_.stopStreaming();
    }
    return true;
}

void MainView::showAlert() {
    AppModel& m = model_.model();
    if (alertShown_ || !m.alertMessage()) {
        return;
    }
    alertShown_ = true;
    auto* box = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("Divezuz"),
                                QString::fromStdString(*m.alertMessage()), QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("modelAlert"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QMessageBox::finished, this, [this] {
        alertShown_ = false;
        // Dismissing the alert, by its button or otherwise, clears the message.
        model_.model().setAlertMessage(std::nullopt);
    });
    box->open();
}

} // namespace divezuz::window
