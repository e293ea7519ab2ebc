/*
 * Lays out one row of texts with a capsule badge and keeps them in step with the values handed to
 * setValues. New values are stored before the badge is touched, because the end of a fade reads
 * the stored onAir flag to decide whether to hide it. The badge has two things to keep together,
 * its visibility and the opacity of its effect; showBadge changes both at once under reduced
 * motion and otherwise fades over 200 ms.
 */
#include "app/studio/CanvasHeader.h"

#include "app/kit/LiveViews.h"
#include "app/kit/Theme.h"
#include "app/live/ElidedLabel.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>

namespace divezuz::studio {

using kit::Theme;
using kit::ThemeColor;
using kit::ThemeFont;

namespace {

/// The header stands on the stage, which is dark under either appearance: its texts take the dark
/// palette so they stay readable.
QString colorRule(ThemeColor token) {
    // HexArgb keeps the colour's alpha, which the style sheet reads as #AARRGGBB.
    return QStringLiteral("color: %1; background: transparent;")
        .arg(Theme::color(token, Theme::direction(), true).name(QColor::HexArgb));
}

/// The capsule behind the badge.
class Capsule : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::color(ThemeColor::liveFill));
        // Half the height as the radius turns both ends into semicircles: a capsule 20 high gets a
        // radius of 10.
        double r = height() / 2.0;
        painter.drawRoundedRect(QRectF(rect()), r, r);
    }
};

} // namespace

CanvasHeader::CanvasHeader(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(static_cast<int>(Theme::space().s));

    title_ = new QLabel(this);
    title_->setObjectName(QStringLiteral("paneTitle"));
    QFont titleFont = Theme::font(ThemeFont::label);
    titleFont.setWeight(QFont::DemiBold);
    title_->setFont(titleFont);
    title_->setStyleSheet(colorRule(ThemeColor::text));

    detail_ = new live::ElidedLabel(Qt::ElideRight, this);
    detail_->setObjectName(QStringLiteral("paneScene"));
    detail_->setFont(Theme::font(ThemeFont::body));
    detail_->setStyleSheet(colorRule(ThemeColor::secondary));
    detail_->setMinimumWidth(0);

    trailing_ = new QLabel(this);
    trailing_->setObjectName(QStringLiteral("paneRatio"));
    trailing_->setFont(Theme::font(ThemeFont::caption));
    trailing_->setStyleSheet(colorRule(ThemeColor::tertiary));

    badge_ = new Capsule(this);
    badge_->setObjectName(QStringLiteral("onAirBadge"));
    auto* badgeRow = new QHBoxLayout(badge_);
    int s = static_cast<int>(Theme::space().s);
    badgeRow->setContentsMargins(s, 2, s, 2);
    badgeRow->setSpacing(static_cast<int>(Theme::space().xs));
    badgeRow->addWidget(new kit::LiveDot(ThemeColor::onLive, 6, false, badge_));
    auto* onAir = new QLabel(QStringLiteral("On air"), badge_);
    QFont badgeFont = Theme::font(ThemeFont::caption);
    badgeFont.setWeight(QFont::DemiBold);
    onAir->setFont(badgeFont);
    onAir->setStyleSheet(colorRule(ThemeColor::onLive));
    badgeRow->addWidget(onAir);
    fade_ = new QGraphicsOpacityEffect(badge_);
    fade_->setOpacity(0);
    badge_->setGraphicsEffect(fade_);
    badge_->hide();
    animation_ = new QPropertyAnimation(fade_, "opacity", this);
    animation_->setDuration(200);
    // A fade cut short by stop() does not emit finished, so this runs only for a fade that reached
    // its end. After a fade-in onAir is true and the badge stays.
    connect(animation_, &QPropertyAnimation::finished, this, [this] {
        if (!values_.onAir) badge_->hide();
    });

    row->addWidget(title_);
    row->addWidget(detail_, 1);
    // While the detail is visible its stretch of 1 takes the spare width; when it is hidden this
    // spacer keeps the ratio and the badge at the right edge.
    row->addStretch();
    row->addWidget(trailing_);
    row->addWidget(badge_);
    // Passing the stored values back in leaves onAir unchanged, so no fade starts; the call just
    // hides the empty parts.
    setValues(values_);
}

void CanvasHeader::setValues(const HeaderValues& values) {
    // Compared before the assignment below, which would make both sides equal. A refresh with the
    // same flag must not restart a running fade.
    bool badgeChanged = values.onAir != values_.onAir;
    values_ = values;
    title_->setText(QString::fromStdString(values.title));
    detail_->setText(QString::fromStdString(values.detail));
    detail_->setVisible(!values.detail.empty());
    trailing_->setText(values.trailing ? QString::fromStdString(*values.trailing) : QString());
    trailing_->setVisible(values.trailing.has_value());
    if (badgeChanged) showBadge(values.onAir);
}

void CanvasHeader::showBadge(bool on) {
    animation_->stop();
    if (Theme::reduceMotion()) {
        fade_->setOpacity(on ? 1 : 0);
        badge_->setVisible(on);
        return;
    }
    badge_->show();
    // Starting from the current opacity lets a reversal go on without a jump: switched off at 0.4,
    // the badge fades from 0.4 to 0.
    animation_->setStartValue(fade_->opacity());
    animation_->setEndValue(on ? 1.0 : 0.0);
    animation_->start();
}

} // namespace divezuz::studio
