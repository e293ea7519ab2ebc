#include "app/live/DestinationRow.h"

#include "app/kit/BrandIcon.h"
#include "app/kit/Icons.h"
#include "app/kit/KitButton.h"
#include "app/kit/StatePill.h"
#include "app/kit/Theme.h"
#include "app/live/DebugFixtures.h"
#include "app/live/ElidedLabel.h"
#include "app/live/FitLine.h"
#include "app/live/LiveLine.h"
#include "app/live/OutputControl.h"
#include "app/live/QtText.h"
#include "app/live/SymbolView.h"
#include "app/model/AppModel.h"
#include "app/qt/QtAppModel.h"

#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QToolButton>
#include <QUrl>
#include <algorithm>

namespace divezuz::live {

using kit::Theme;
using kit::ThemeColor;
using kit::ThemeFont;

namespace {

/// A symbol beside a short text, as one piece of the row's status.
QWidget* symbolAndText(const QString& symbol, ThemeColor tint, QLabel*& text, ThemeFont font,
                       const QString& role, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(static_cast<int>(Theme::space().xs));
    row->addWidget(new SymbolView(symbol, tint, 14, box), 0, Qt::AlignVCenter);
    text = new QLabel(box);
    text->setFont(Theme::font(font));
    text->setProperty("role", role);
    row->addWidget(text);
    return box;
}

} // namespace

DestinationRow::DestinationRow(qt::QtAppModel& model, Destination destination, Edit edit, bool compact,
                               QWidget* parent)
    : QWidget(parent), model_(model), destination_(std::move(destination)), edit_(std::move(edit)),
      compact_(compact) {
    const kit::SpaceTokens& space = Theme::space();
    int iconSize = compact_ ? 26 : 30;
    // As wide as the list makes it, never wider: its lines fit themselves to that width (the set-up
    // button moves under the name, the texts shorten), so a row never widens the list past what it shows.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(static_cast<int>(space.m), static_cast<int>(space.s), static_cast<int>(space.m),
                              static_cast<int>(space.s));
    stack->setSpacing(static_cast<int>(space.xs));
    auto* top = new QHBoxLayout;
    top->setSpacing(static_cast<int>(space.m));

    icon_ = new kit::BrandIcon(destination_.platform, iconSize, this);
    icon_->setGraphicsEffect(new QGraphicsOpacityEffect(icon_));
    name_ = new ElidedLabel(Qt::ElideMiddle, this);
    QFont nameFont = Theme::font(ThemeFont::label);
    nameFont.setWeight(QFont::DemiBold);
    name_->setFont(nameFont);

    pill_ = new kit::StatePill(OutputState::idle(), Health::idle, this);
    actions_ = new QToolButton(this);
    actions_->setAutoRaise(true);
    actions_->setPopupMode(QToolButton::InstantPopup);
    actions_->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0px; }"));
    actionsMenu_ = new QMenu(actions_);
    actions_->setMenu(actionsMenu_);

    off_ = symbolAndText(QStringLiteral("rectangle.slash"), ThemeColor::secondary, offText_,
                         ThemeFont::captionStrong, QStringLiteral("secondary"), this);
    QLabel* readyText = nullptr;
    ready_ = symbolAndText(QStringLiteral("checkmark.circle.fill"), ThemeColor::good, readyText,
                           ThemeFont::label, QString(), this);
    QFont readyFont = Theme::font(ThemeFont::label);
    readyFont.setWeight(QFont::DemiBold);
    readyText->setFont(readyFont);
    readyText->setText(QStringLiteral("Ready"));
    ready_->setAccessibleName(QStringLiteral("Ready"));
    step_ = new kit::RowActionButton(QString(), ThemeColor::accent, this);
    connect(step_, &QAbstractButton::clicked, this, [this] {
        if (status_.text == unlockKeyringTitle) {
            model_.model().keyStore().askToUnlock();
            return;
        }
        edit_(destination_);
    });
    use_ = new QCheckBox(this);
    use_->setObjectName(QStringLiteral("useForStreams"));
    connect(use_, &QCheckBox::toggled, this, [this](bool on) {
        if (on != destination_.enabled) {
            setEnabledFlag(on);
        }
    });

    top->addWidget(icon_, 0, Qt::AlignVCenter);
    top->addWidget(name_, 1);
    for (QWidget* status : {static_cast<QWidget*>(pill_), static_cast<QWidget*>(actions_), off_, ready_,
                            static_cast<QWidget*>(step_), static_cast<QWidget*>(use_)}) {
        top->addWidget(status, 0, Qt::AlignVCenter);
    }
    stack->addLayout(top);
    top_ = top;
    stepLine_ = new QHBoxLayout;
    stepLine_->setContentsMargins(static_cast<int>(space.m) + iconSize, 0, 0, 0);
    stack->addLayout(stepLine_);

    liveLine_ = new LiveLine(this);
    fitLine_ = new FitLine(false, this);
    auto indented = [&](QWidget* line, int indent) {
        auto* row = new QHBoxLayout;
        row->setContentsMargins(indent, 0, 0, 0);
        row->addWidget(line);
        stack->addLayout(row);
    };
    indented(liveLine_, static_cast<int>(space.m) + iconSize);
    indented(fitLine_, static_cast<int>(space.m) + 30);
    // A caption under the name, wrapped, in the row's text column.
    auto note = [&](const QString& text, const QString& name, const QString& role) {
        auto* label = new QLabel(text, this);
        label->setObjectName(name);
        label->setProperty("role", role);
        label->setFont(Theme::font(ThemeFont::caption));
        label->setWordWrap(true);
        indented(label, static_cast<int>(space.m) + iconSize);
        return label;
    };
    // Long for the top line beside the name: said on a line of its own.
    waitNote_ =
        note(qs(waitingForKeyringText), QStringLiteral("waitingForKeyring"), QStringLiteral("secondary"));
    keyNote_ = note(qs(unsavedKeyText), QStringLiteral("unsavedKey"), QStringLiteral("warn"));
    // The pill says only that it tries again; the reason is said here rather than in the log alone.
    failure_ = note(QString(), QStringLiteral("failureReason"), QStringLiteral("warn"));
    failure_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    paintSymbols();
    refresh();
}

void DestinationRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeStep();
}

void DestinationRow::placeStep() {
    if (!top_ || !stepLine_) return;
    // What the top line needs with the button beside the whole name and the switch; no other status
    // shows with them.
    const QMargins margins = layout()->contentsMargins();
    const int spacing = top_->spacing();
    // Each at least as wide as the top line can squeeze it: a line needing more than the row has would
    // cut its last widgets off.
    const auto wide = [](const QWidget* widget) {
        return std::max(widget->sizeHint().width(), widget->minimumSizeHint().width());
    };
    const int useWidth = use_->isVisibleTo(this) ? spacing + wide(use_) : 0;
    const int nameWidth =
        std::max(name_->fontMetrics().horizontalAdvance(name_->text()), name_->minimumSizeHint().width());
    const int needed = wide(icon_) + spacing + nameWidth + spacing + wide(step_) + useWidth;
    const bool below = step_->isVisibleTo(this) && needed > width() - margins.left() - margins.right();
    if (below == stepBelow_) return;
    stepBelow_ = below;
    if (below) {
        top_->removeWidget(step_);
        stepLine_->addWidget(step_, 0, Qt::AlignLeft);
        stepLine_->addStretch();
    } else {
        while (QLayoutItem* item = stepLine_->takeAt(0))
            delete item; // the layout items only; the button moves back to the top line

        top_->insertWidget(top_->indexOf(use_), step_, 0, Qt::AlignVCenter);
    }
}

void DestinationRow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::StyleChange) {
        paintSymbols();
    }
}

void DestinationRow::paintSymbols() {
    // Drawn in the text colour of the appearance now shown.
    actions_->setIcon(QIcon(kit::Icons::pixmap(QStringLiteral("ellipsis.circle"),
                                               Theme::color(ThemeColor::text), 16, devicePixelRatioF())));
}

void DestinationRow::setDestination(Destination destination) {
    destination_ = std::move(destination);
    refresh();
}

std::optional<OutputStats> DestinationRow::currentStats() const {
    AppModel& m = model_.model();
    if (m.debugFakeLive()) {
        std::string id = destination_.id.uuidString();
        for (OutputStats& stats : DebugFixtures::fakeOutputStats(m)) {
            if (stats.id == id) {
                return std::move(stats);
            }
        }
        return std::nullopt;
    }
    return m.outputStats(destination_.id);
}

void DestinationRow::refresh() {
    AppModel& m = model_.model();
    CanvasID orientation = m.settings().orientation;
    std::optional<OutputStats> stats = currentStats();
    bool liveView = isLiveView(stats, m.isLive(), m.debugFakeLive());
    RowSituation situation;
    situation.name = destination_.name;
    situation.enabled = destination_.enabled;
    situation.accepts = destination_.spec().accepts(orientation);
    situation.step = destination_.setupStep(m.keyStore().key(destination_.id), m.queue().wallNow());
    if (liveView) {
        situation.liveState = stats->state;
    }
    situation.live = m.isLive();
    situation.orientation = orientation;
    situation.keysLocked = m.keyStore().keysLocked();
    situation.keysWaiting = m.keyStore().waitingForUnlock();
    status_ = rowStatus(situation);
    using Kind = RowStatus::Kind;

    static_cast<QGraphicsOpacityEffect*>(icon_->graphicsEffect())
        ->setOpacity(destination_.enabled ? 1.0 : 0.5);
    QString name = QString::fromStdString(destination_.name);
    name_->setText(name);
    name_->setToolTip(name);
    name_->setAccessibleName(name);
    setAccessibleName(QString::fromStdString(status_.accessibleName));

    pill_->setVisible(status_.kind == Kind::liveView);
    actions_->setVisible(status_.actionsMenu);
    off_->setVisible(status_.kind == Kind::offForOrientation);
    ready_->setVisible(status_.kind == Kind::ready);
    step_->setVisible(status_.kind == Kind::step);
    waitNote_->setVisible(status_.kind == Kind::waiting);
    use_->setVisible(status_.useSwitch);
    if (liveView) {
        if (!(pill_->state() == stats->state)) {
            pill_->setState(stats->state, stats->health());
        }
        if (status_.actionsMenu) {
            fillActionsMenu(stats->state);
        }
    }
    actions_->setAccessibleName(name + QStringLiteral(" actions"));
    const OrientationSupport& support = destination_.spec().support(orientation);
    offText_->setText(QString::fromStdString(status_.text));
    off_->setToolTip(QString::fromStdString(support.reason));
    if (status_.kind == Kind::step && step_->text() != QString::fromStdString(status_.text)) {
        step_->setText(QString::fromStdString(status_.text));
        step_->updateGeometry();
    }
    step_->setToolTip(
        status_.text == unlockKeyringTitle
            ? QStringLiteral("The keyring is locked, so its stream keys can't be read. Unlock it "
                             "to use them.")
            : QString());
    step_->setEnabled(status_.controlsEnabled);
    step_->setTint(status_.controlsEnabled ? ThemeColor::accent : ThemeColor::tertiary);
    {
        QSignalBlocker quiet(use_);
        use_->setChecked(destination_.enabled);
    }
    use_->setEnabled(status_.controlsEnabled);
    use_->setToolTip(destination_.enabled ? QStringLiteral("On: used for streams")
                                          : QStringLiteral("Off: not used for streams"));
    use_->setAccessibleName(QStringLiteral("Use ") + name);

    liveLine_->setVisible(liveView);
    if (liveView) {
        liveLine_->setStats(*stats);
    }
    fitLine_->setVisible(!liveView && !compact_);
    const bool unsaved = m.streamKeyUnsaved(destination_.id);
    keyNote_->setVisible(unsaved);
    if (unsaved) setAccessibleName(accessibleName() + QStringLiteral(", ") + qs(unsavedKeyText));
    fitLine_->setFit(support, orientation);
    const bool untrustedLoopback = untrustedLoopbackServer(destination_.serverURL, m.settings());
    const std::optional<std::string> failure =
        liveView ? failureText(*stats, untrustedLoopback) : std::nullopt;
    failure_->setVisible(failure.has_value());
    if (failure) {
        const QString text = QString::fromStdString(*failure);
        if (failure_->text() != text) failure_->setText(text);
        setAccessibleName(accessibleName() + QStringLiteral(", ") + text);
    }
    placeStep();
}

void DestinationRow::fillActionsMenu(const OutputState& state) {
    QString first = qs(liveMenuAction(state));
    if (!actionsMenu_->actions().isEmpty() && actionsMenu_->actions().first()->text() == first) {
        return;
    }
    actionsMenu_->clear();
    bool restart = state.kind() == OutputState::Kind::stopped;
    actionsMenu_->addAction(first, this, [this, restart] {
        if (restart) {
            restartOutput(model_.model(), destination_.id);
        } else {
            stopOutput(model_.model(), destination_.id);
        }
    });
    actionsMenu_->addAction(QStringLiteral("Details\u2026"), this, [this] { edit_(destination_); });
}

std::unique_ptr<QMenu> DestinationRow::makeContextMenu() {
    bool live = model_.model().isLive();
    auto menu = std::make_unique<QMenu>(this);
    menu->addAction(live ? QStringLiteral("Details\u2026") : QStringLiteral("Edit\u2026"), this,
                    [this] { edit_(destination_); });
    QAction* use = menu->addAction(QStringLiteral("Use for streams"));
    use->setCheckable(true);
    use->setChecked(destination_.enabled);
    use->setEnabled(!live);
    connect(use, &QAction::toggled, this, [this](bool on) { setEnabledFlag(on); });
    const PlatformSpec& spec = destination_.spec();
    if (spec.producerURL && isOpenableLink(*spec.producerURL)) {
        QUrl url(QString::fromStdString(*spec.producerURL));
        menu->addAction(QStringLiteral("Open ") + QString::fromStdString(spec.displayName), this,
                        [url] { QDesktopServices::openUrl(url); });
    }
    menu->addSeparator();
    QAction* remove = menu->addAction(QStringLiteral("Delete"), this,
                                      [this] { model_.model().removeDestination(destination_.id); });
    remove->setEnabled(!live);
    return menu;
}

void DestinationRow::setEnabledFlag(bool enabled) {
    Destination copy = destination_;
    copy.enabled = enabled;
    model_.model().updateDestination(copy);
}

void DestinationRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    double r = Theme::radius().m;
    QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(Theme::color(ThemeColor::hairline), 1));
    painter.setBrush(Theme::color(ThemeColor::card));
    painter.drawRoundedRect(box, r, r);
}

void DestinationRow::mouseDoubleClickEvent(QMouseEvent*) {
    edit_(destination_);
}

void DestinationRow::contextMenuEvent(QContextMenuEvent* event) {
    auto menu = makeContextMenu();
    // A destination deleted from this menu takes its row with it later: the list retires rows with
    // deleteLater, so the row still exists when the menu returns.
    menu->exec(event->globalPos());
}

QSize DestinationRow::minimumSizeHint() const {
    // An explicit minimum height would let a short list squeeze the row below its two lines.
    QSize size = QWidget::minimumSizeHint();
    size.setHeight(std::max(size.height(), static_cast<int>(Theme::space().row + (compact_ ? 0 : 18))));
    return size;
}

QSize DestinationRow::sizeHint() const {
    QSize size = QWidget::sizeHint();
    size.setHeight(std::max(size.height(), minimumSizeHint().height()));
    return size;
}

} // namespace divezuz::live
