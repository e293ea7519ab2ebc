#include "app/kit/NumberField.h"

#include "app/kit/Theme.h"

#include <QBoxLayout>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>

#include <algorithm>

namespace divezuz::kit {

namespace {

QString css(const QColor& colour) {
    return colour.name(QColor::HexArgb);
}

} // namespace

NumberField::NumberField(NumberFieldSpec spec, double value, OnChange onChange, QWidget* parent)
    : QWidget(parent), spec_(std::move(spec)), value_(value), onChange_(std::move(onChange)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(static_cast<int>(Theme::space().xs));

    label_ = new QLabel(spec_.label, this);
    label_->setObjectName(QStringLiteral("numberFieldLabel"));
    label_->setFont(Theme::font(ThemeFont::captionStrong));
    label_->setStyleSheet(QStringLiteral("color: %1;").arg(css(Theme::color(ThemeColor::tertiary))));
    label_->setFixedWidth(spec_.labelWidth);
    label_->setCursor(Qt::SizeHorCursor);
    label_->installEventFilter(this);
    label_->setVisible(spec_.labelWidth > 0 || !spec_.label.isEmpty());
    row->addWidget(label_);

    edit_ = new QLineEdit(this);
    edit_->setObjectName(QStringLiteral("numberFieldEdit"));
    QFont font = Theme::font(ThemeFont::stat);
    font.setStyleHint(QFont::Monospace);
    edit_->setFont(font);
    edit_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    int pad = static_cast<int>(Theme::space().xs + 2);
    // Never narrower than the widest value of its range: a cut-off "1500" reads as "l500".
    int widest = 0;
    if (spec_.range)
        for (double bound : {spec_.range->first, spec_.range->second})
            widest = std::max(widest, QFontMetrics(font).horizontalAdvance(QString::fromStdString(
                                          NumberFieldRules::formatted(bound, spec_.decimals))));
    // Beside the text: the padding and the 1 px focus border on each side, and the 2 px margin a line
    // edit keeps inside them.
    edit_->setFixedSize(std::max(spec_.fieldWidth, widest + 2 * (pad + 1 + 2)), 22);
    double radius = std::max(Theme::radius().s - 1, 0.0);
    edit_->setStyleSheet(QStringLiteral("QLineEdit { background: %1; color: %2; border: 0.5px solid %3; "
                                        "border-radius: %4px; padding: 0 %5px; }"
                                        "QLineEdit:focus { border: 1px solid %6; }")
                             .arg(css(Theme::color(ThemeColor::card)), css(Theme::color(ThemeColor::text)),
                                  css(Theme::color(ThemeColor::hairline)))
                             .arg(radius)
                             .arg(pad)
                             .arg(css(Theme::color(ThemeColor::accent))));
    edit_->installEventFilter(this);
    connect(edit_, &QLineEdit::returnPressed, this, &NumberField::commitText);
    row->addWidget(edit_);

    unit_ = new QLabel(spec_.unit, this);
    unit_->setFont(Theme::font(ThemeFont::caption));
    unit_->setStyleSheet(QStringLiteral("color: %1;").arg(css(Theme::color(ThemeColor::secondary))));
    unit_->setVisible(!spec_.unit.isEmpty());
    row->addWidget(unit_);

    QString help = spec_.help.value_or(spec_.label);
    setToolTip(help);
    edit_->setAccessibleName(help);
    showValue(value_);
}

NumberField::~NumberField() {
    edit_->removeEventFilter(this);
    label_->removeEventFilter(this);
}

void NumberField::setValue(double value) {
    value_ = value;
    // Text being typed is the user's until they commit it.
    if (!edit_->hasFocus()) showValue(value);
}

void NumberField::setUnit(const QString& unit) {
    spec_.unit = unit;
    unit_->setText(unit);
    unit_->setVisible(!unit.isEmpty());
}

QString NumberField::text() const {
    return edit_->text();
}

void NumberField::showValue(double value) {
    edit_->setText(QString::fromStdString(NumberFieldRules::formatted(value, spec_.decimals)));
}

void NumberField::propose(double next) {
    next = NumberFieldRules::clamped(next, spec_.range);
    showValue(next);
    if (NumberFieldRules::differs(next, value_) && onChange_) onChange_(next);
}

void NumberField::commitText() {
    auto number = NumberFieldRules::parsed(edit_->text().toStdString());
    if (!number) {
        showValue(value_);
        return;
    }
    propose(*number);
}

bool NumberField::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edit_) {
        if (event->type() == QEvent::FocusOut) {
            commitText();
        } else if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) {
                // Held keys repeat in the desktop, not here: one press, one step.
                if (!key->isAutoRepeat()) {
                    double m = key->modifiers().testFlag(Qt::ShiftModifier) ? 10 : 1;
                    double sign = key->key() == Qt::Key_Up ? 1 : -1;
                    propose(value_ + sign * spec_.step * m);
                }
                return true;
            }
        }
        return false;
    }
    if (watched == label_) {
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() != Qt::LeftButton) return false;
            pressX_ = mouse->position().x();
            return true;
        }
        case QEvent::MouseMove: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (!pressX_ || !mouse->buttons().testFlag(Qt::LeftButton)) return false;
            double translation = mouse->position().x() - *pressX_;
            if (!scrubBase_ && std::abs(translation) < 1) return true;
            if (!scrubBase_) scrubBase_ = value_;
            double next =
                *scrubBase_ + spec_.step * static_cast<double>(NumberFieldRules::scrubSteps(translation));
            propose(next);
            return true;
        }
        case QEvent::MouseButtonRelease:
            pressX_.reset();
            scrubBase_.reset();
            return true;
        default:
            return false;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace divezuz::kit
