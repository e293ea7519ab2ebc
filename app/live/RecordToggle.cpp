#include "app/live/RecordToggle.h"

#include "app/kit/Icons.h"
#include "app/kit/Theme.h"
#include "app/live/LiveRules.h"
#include "app/model/AppModel.h"
#include "app/qt/QtAppModel.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QPushButton>

namespace divezuz::live {

using kit::Theme;
using kit::ThemeFont;

RecordToggle::RecordToggle(qt::QtAppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("recordToggle"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(static_cast<int>(Theme::space().s));
    whenLive_ = new QCheckBox(QStringLiteral("Record when live"), this);
    whenLive_->setFont(Theme::font(ThemeFont::body));
    connect(whenLive_, &QCheckBox::toggled, this, [this](bool on) {
        if (on != model_.model().settings().recordingEnabled) {
            model_.model().updateSettings([on](Settings& s) { s.recordingEnabled = on; });
        }
    });
    record_ = new QPushButton(this);
    record_->setProperty("role", QStringLiteral("link"));
    record_->setFlat(true);
    record_->setCursor(Qt::PointingHandCursor);
    QFont medium = Theme::font(ThemeFont::body);
    medium.setWeight(QFont::Medium);
    record_->setFont(medium);
    // Decided when pressed: two quick presses start and then finish a recording.
    connect(record_, &QPushButton::clicked, this, [this] {
        AppModel& m = model_.model();
        if (m.isRecording()) {
            m.stopRecording();
        } else {
            m.startRecording();
        }
    });
    row->addWidget(whenLive_);
    row->addStretch();
    row->addWidget(record_);
    connect(&model_, &qt::QtAppModel::changed, this, &RecordToggle::refresh);
    paintSymbol();
    refresh();
}

void RecordToggle::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::StyleChange) {
        paintSymbol();
    }
}

void RecordToggle::paintSymbol() {
    // Drawn in the text colour of the appearance now shown.
    whenLive_->setIcon(QIcon(kit::Icons::pixmap(
        QStringLiteral("record.circle"), Theme::color(kit::ThemeColor::text), 14, devicePixelRatioF())));
}

void RecordToggle::refresh() {
    AppModel& m = model_.model();
    {
        QSignalBlocker quiet(whenLive_);
        whenLive_->setChecked(m.settings().recordingEnabled);
    }
    whenLive_->setEnabled(!m.isLive());
    RecordButtonLook look = recordButtonLook(m.isRecording());
    record_->setText(QString::fromStdString(look.title));
    record_->setToolTip(QString::fromStdString(look.help));
}

} // namespace divezuz::live
