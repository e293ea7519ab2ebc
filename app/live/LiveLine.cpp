#include "app/live/LiveLine.h"

#include "app/kit/Theme.h"
#include "app/live/BitrateBar.h"
#include "app/live/ElidedLabel.h"
#include "app/live/LiveRules.h"

#include <QHBoxLayout>
#include <QLabel>

namespace divezuz::live {

using kit::Theme;
using kit::ThemeFont;

LiveLine::LiveLine(QWidget* parent) : QWidget(parent) {
    setToolTip(QStringLiteral("Sent over the last 10 s, against the platform's limit for the whole stream "
                              "(video + audio)"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(static_cast<int>(Theme::space().s));
    rate_ = new QLabel(this);
    rate_->setFont(Theme::font(ThemeFont::stat));
    bar_ = new BitrateBar(this);
    // Shortened rather than cut off where the row is narrow; the whole figure is its tooltip and spoken
    // label.
    dropped_ = new ElidedLabel(Qt::ElideRight, this);
    dropped_->setFont(Theme::font(ThemeFont::caption));
    dropped_->setProperty("role", QStringLiteral("warn"));
    row->addWidget(rate_);
    row->addWidget(bar_, 0, Qt::AlignVCenter);
    row->addWidget(dropped_);
    row->addStretch();
}

void LiveLine::setStats(const OutputStats& stats) {
    LiveLineLook look = liveLineLook(stats);
    rate_->setText(QString::fromStdString(look.text));
    bar_->setVisible(look.capKbps.has_value());
    bar_->setValues(look.sentKbps, look.capKbps.value_or(0));
    dropped_->setVisible(look.dropped.has_value());
    const QString dropped = QString::fromStdString(look.dropped.value_or(""));
    dropped_->setText(dropped);
    dropped_->setToolTip(dropped);
    dropped_->setAccessibleName(dropped);
    rate_->setAccessibleName(rate_->text());
}

QString LiveLine::rateText() const {
    return rate_->text();
}

} // namespace divezuz::live
