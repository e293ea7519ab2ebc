/*
 * Lays out one list row from a RowLook, with either a name label or a rename field in the middle.
 * Nothing here changes the look afterwards, so a different look needs a new row. The field only
 * reports typing, Return and Escape as signals; ending the rename is up to whoever listens.
 */
#include "app/documents/CollectionsRow.h"

#include "app/kit/SmallViews.h"
#include "app/kit/Theme.h"
#include "app/live/ElidedLabel.h"
#include "app/live/QtText.h"
#include "app/live/SymbolView.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>

namespace divezuz::documents {

using kit::Theme;
using kit::ThemeColor;
using kit::ThemeFont;

namespace {

void tint(QWidget* label, ThemeColor color) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Theme::color(color));
    label->setPalette(palette);
}

} // namespace

CollectionsRow::CollectionsRow(const RowLook& look, const QString& renameText, QWidget* parent)
    : QWidget(parent), look_(look) {
    setFixedHeight(height);
    setAccessibleName(live::qs(look.accessibleName));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(static_cast<int>(Theme::space().s), 0, static_cast<int>(Theme::space().s), 0);
    row->setSpacing(static_cast<int>(Theme::space().s));

    auto* mark = new live::SymbolView(QStringLiteral("checkmark"), ThemeColor::accent, 16, this);
    // Kept in place for every row, so that the names line up.
    auto* opacity = new QWidget(this);
    opacity->setFixedSize(16, 16);
    mark->setParent(opacity);
    // Must come after setParent(), which hides a widget. The 16 by 16 holder stays in the layout
    // either way.
    mark->setVisible(look.active);
    row->addWidget(opacity, 0, Qt::AlignVCenter);

    if (look.editing) {
        field_ = new QLineEdit(renameText, this);
        field_->setObjectName(QStringLiteral("renameField"));
        field_->setPlaceholderText(QStringLiteral("Name"));
        field_->setFont(Theme::font(ThemeFont::body));
        field_->setFixedWidth(280);
        // Lets eventFilter() see Return and Escape before the field does.
        field_->installEventFilter(this);
        // Connected after the field was filled, so the initial text sends no signal.
        connect(field_, &QLineEdit::textChanged, this, &CollectionsRow::renameTextChanged);
        row->addWidget(field_, 0, Qt::AlignVCenter);
    } else {
        auto* name = new live::ElidedLabel(Qt::ElideMiddle, this);
        name->setTextFormat(Qt::PlainText);
        name->setText(live::qs(look.name));
        name->setFont(Theme::font(look.active ? ThemeFont::label : ThemeFont::body));
        tint(name, ThemeColor::text);
        name_ = name;
        row->addWidget(name, 1, Qt::AlignVCenter);
    }
    // The rename field has a fixed width, so a stretch takes up the rest of the row; the name
    // label stretches by itself.
    row->addStretch(look.editing ? 1 : 0);
    row->addSpacing(static_cast<int>(Theme::space().s));

    if (look.chip) {
        chip_ = new kit::Chip(live::qs(*look.chip), ThemeColor::accent, this);
        row->addWidget(chip_, 0, Qt::AlignVCenter);
    }
    auto* date = new QLabel(modifiedText(look.modified), this);
    date->setObjectName(QStringLiteral("modified"));
    date->setFont(Theme::font(ThemeFont::body));
    date->setFixedWidth(120);
    date->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    tint(date, ThemeColor::tertiary);
    row->addWidget(date, 0, Qt::AlignVCenter);
}

// Unix time is in seconds and Qt wants milliseconds, so 1.5 becomes 1500. The result is shown in
// local time. A locale format of "h:mm:ss AP" is cut to "h:mm AP" before the month and day are put
// in front.
QString CollectionsRow::modifiedText(Date modified) {
    const QLocale locale;
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(modified.unixTime() * 1000));
    // Hours and minutes: some locales' short time still carries seconds.
    QString time = locale.timeFormat(QLocale::ShortFormat);
    time.remove(QStringLiteral(":ss")).remove(QStringLiteral(".ss"));
    return locale.toString(when, QStringLiteral("MMM d, ") + time);
}

// Returning true ends the key press here, so neither the field nor the row's parents get it. In a
// row without a field, field_ is null and nothing matches.
bool CollectionsRow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == field_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape) {
            emit cancelRename();
            return true;
        }
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            emit commitRename();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace divezuz::documents
