/*
 * Shows a warning sign and a sentence while the model reports a deferred update, and hides itself
 * otherwise. Each change signal from the model leads to refresh, which reads the update, live and
 * recording state afresh, so the banner keeps no copy that could go stale.
 */
#include "app/prompts/ForcedUpdateBanner.h"

#include "app/kit/Icons.h"
#include "app/kit/Theme.h"
#include "app/model/AppModel.h"
#include "app/prompts/PromptTexts.h"
#include "app/qt/QtAppModel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace divezuz::prompts {

using kit::Theme;
using kit::ThemeColor;
using kit::ThemeFont;

ForcedUpdateBanner::ForcedUpdateBanner(qt::QtAppModel& model, QWidget* parent)
    : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("forcedUpdateBanner"));
    auto* row = new QHBoxLayout(this);
    int l = static_cast<int>(Theme::space().l), s = static_cast<int>(Theme::space().s);
    row->setContentsMargins(l, s, l, s);
    row->setSpacing(s);
    auto* icon = new QLabel;
    icon->setPixmap(kit::Icons::pixmap(QStringLiteral("exclamationmark.triangle.fill"),
                                       Theme::color(ThemeColor::warn), 16, devicePixelRatioF()));
    row->addWidget(icon);
    text_ = new QLabel;
    text_->setWordWrap(true);
    text_->setFont(Theme::font(ThemeFont::body));
    row->addWidget(text_, 1);
    setMinimumHeight(40);
    connect(&model_, &qt::QtAppModel::changed, this, &ForcedUpdateBanner::refresh);
    // The signal reports later changes only; this call sets the state the banner starts in.
    refresh();
}

void ForcedUpdateBanner::refresh() {
    AppModel& m = model_.model();
    bool deferred = m.updateStatus().kind == ForcedUpdate::Status::Kind::deferred;
    setVisible(deferred);
    // The text is set on each change, not just when the banner appears: if the stream ends while a
    // recording runs on, the words switch to the recording's.
    if (deferred)
        text_->setText(
            QString::fromStdString(updateBannerText(m.isLive() || m.debugFakeLive(), m.isRecording())));
}

void ForcedUpdateBanner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Theme::color(ThemeColor::cardRaised));
    // A hairline along the bottom edge: at a height of 40 it covers 39.5 to 40, one device pixel
    // on a display with a scale of 2.
    p.fillRect(QRectF(0, height() - 0.5, width(), 0.5), Theme::color(ThemeColor::hairline));
}

} // namespace divezuz::prompts
