#include "app/sidebar/TextSheet.h"

#include "app/kit/Theme.h"
#include "app/live/QtText.h"
#include "app/sidebar/AddSourceRules.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>

namespace divezuz::sidebar {

using kit::Theme;
using kit::ThemeColor;
using kit::ThemeFont;

namespace {

constexpr int fieldWidth = 320;

} // namespace

TextSheet::TextSheet(const QString& text, std::function<void(const QString&)> edited, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("textSheet"));
    setWindowTitle(live::qs(textSheetTitle));
    auto* column = new QVBoxLayout(this);
    int xl = static_cast<int>(Theme::space().xl + 0.5);
    column->setContentsMargins(xl, xl, xl, xl);
    column->setSpacing(static_cast<int>(Theme::space().m + 0.5));

    auto* title = new QLabel(live::qs(textSheetTitle), this);
    QFont headline = Theme::font(ThemeFont::headline);
    headline.setWeight(QFont::DemiBold);
    title->setFont(headline);
    column->addWidget(title);

    field_ = new QLineEdit(text, this);
    field_->setPlaceholderText(live::qs(textPlaceholder));
    field_->setFixedWidth(fieldWidth);
    connect(field_, &QLineEdit::textChanged, this, [edited = std::move(edited)](const QString& now) {
        if (edited) edited(now);
    });
    column->addWidget(field_);

    auto* hint = new QLabel(live::qs(textSheetHint), this);
    hint->setFont(Theme::font(ThemeFont::caption));
    hint->setProperty("role", QStringLiteral("secondary"));
    hint->setWordWrap(true);
    hint->setFixedWidth(fieldWidth);
    hint->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    column->addWidget(hint);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    add_ = new QPushButton(QStringLiteral("Add"), this);
    add_->setDefault(true);
    add_->setAutoDefault(true);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(add_, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(cancel);
    buttons->addWidget(add_);
    column->addLayout(buttons);
    field_->setFocus();
}

void TextSheet::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Theme::color(ThemeColor::window));
}

} // namespace divezuz::sidebar
