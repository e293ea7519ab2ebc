#include "app/live/NoticeLine.h"

#include "app/live/ElidedLabel.h"

#include "app/kit/Theme.h"
#include "app/live/LabelRole.h"
#include "app/live/SymbolView.h"
#include "app/model/AppModel.h"
#include "app/qt/QtAppModel.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>

namespace divezuz::live {

using kit::Theme;
using kit::ThemeColor;
using kit::ThemeFont;

NoticeLine::NoticeLine(qt::QtAppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("noticeLine"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(static_cast<int>(Theme::space().xs));
    symbol_ = new SymbolView(QStringLiteral("arrow.up.circle"), ThemeColor::secondary, 14, this);
    text_ = new QLabel(this);
    text_->setFont(Theme::font(ThemeFont::caption));
    text_->setWordWrap(true);
    row->addWidget(symbol_, 0, Qt::AlignTop);
    row->addWidget(text_, 1);
    AppModel& m = model_.model();
    toast_ = std::make_unique<ToastLifetime>(
        m.queue(), [&m] { return m.replayToast(); }, [&m] { m.setReplayToast(std::nullopt); });
    if (parent) {
        parent->installEventFilter(this);
    }
    connect(&model_, &qt::QtAppModel::changed, this, &NoticeLine::refresh);
    refresh();
}

bool NoticeLine::onScreen() const {
    return parentWidget() && parentWidget()->isVisible();
}

bool NoticeLine::event(QEvent* event) {
    // The panel holding the line is watched: it may change when a layout places the line.
    if (event->type() == QEvent::ParentAboutToChange && parentWidget()) {
        parentWidget()->removeEventFilter(this);
    } else if (event->type() == QEvent::ParentChange) {
        if (parentWidget()) {
            parentWidget()->installEventFilter(this);
        }
        refresh();
    }
    return QWidget::event(event);
}

bool NoticeLine::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && (event->type() == QEvent::Show || event->type() == QEvent::Hide)) {
        refresh();
    }
    return QWidget::eventFilter(watched, event);
}

void NoticeLine::refresh() {
    AppModel& m = model_.model();
    const Settings& settings = m.settings();
    NoticeInput input;
    input.toast = m.replayToast();
    input.disk = m.diskGuardState();
    input.eligible = eligibleCount(m.destinations(), settings.orientation);
    input.live = m.isLive();
    input.fakeLive = m.debugFakeLive();
    if (input.eligible > 0 && !input.live && !input.fakeLive) {
        input.neededMbps = m.plannedUploadMbps();
    }
    if (settings.lastSpeedTest) {
        input.measuredMbps = settings.lastSpeedTest->mbps;
    }
    input.pace = m.paceNotice();
    shown_ = notice(input);
    bool toastShown = shown_ && shown_->kind == Notice::Kind::toast;
    // Only a toast the user can see counts down.
    toast_->showing(toastShown && onScreen() ? shown_->text : std::optional<std::string>());
    // The timer may just have cleared the toast; what is shown is read again then.
    if (toastShown && !m.replayToast()) {
        input.toast.reset();
        shown_ = notice(input);
    }

    setVisible(shown_.has_value());
    if (!shown_) {
        return;
    }
    switch (shown_->kind) {
    case Notice::Kind::toast:
        symbol_->setSymbol(QStringLiteral("checkmark.circle"), ThemeColor::good);
        setRole(text_, QStringLiteral("good"));
        text_->setWordWrap(true);
        text_->setMaximumHeight(QWIDGETSIZE_MAX);
        lines_ = 2;
        break;
    case Notice::Kind::disk:
        symbol_->setSymbol(QStringLiteral("externaldrive.badge.exclamationmark"), ThemeColor::warn);
        setRole(text_, QStringLiteral("warn"));
        text_->setWordWrap(true);
        text_->setMaximumHeight(QWIDGETSIZE_MAX);
        lines_ = maximumLines;
        break;
    case Notice::Kind::pace:
        symbol_->setSymbol(QStringLiteral("exclamationmark.triangle"), ThemeColor::warn);
        setRole(text_, QStringLiteral("warn"));
        text_->setWordWrap(true);
        text_->setMaximumHeight(QWIDGETSIZE_MAX);
        lines_ = maximumLines;
        break;
    case Notice::Kind::upload:
        symbol_->setSymbol(QStringLiteral("arrow.up.circle"), ThemeColor::secondary);
        setRole(text_, QStringLiteral("secondary"));
        text_->setWordWrap(false);
        text_->setMaximumHeight(QWIDGETSIZE_MAX);
        break;
    }
    fitText();
}

void NoticeLine::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitText();
}

void NoticeLine::fitText() {
    if (!shown_) return;
    const QString whole = QString::fromStdString(shown_->text);
    const QString fitted =
        text_->wordWrap() ? elideToLines(whole, text_->font(), text_->contentsRect().width(), lines_) : whole;
    if (text_->text() != fitted) text_->setText(fitted);
    text_->setToolTip(fitted == whole ? QString() : whole);
    text_->setAccessibleName(whole);
}

QString NoticeLine::text() const {
    return shown_ ? QString::fromStdString(shown_->text) : QString();
}

} // namespace divezuz::live
