/*
 * Gives the pickers a common dialog: helpers append title, caption, list and buttons to one column
 * in the order they are called, and every way of closing runs through answer. A derived sheet
 * passes its result to answer, while reject passes answeredNone. The answered_ flag lets only the
 * first of them take effect. CardList paints its own rounded background under transparent rows.
 */
#include "app/pickers/PickerSheet.h"

#include "app/kit/KitButton.h"
#include "app/kit/Theme.h"

#include <QBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

namespace divezuz::pickers {

using kit::Theme;
using kit::ThemeColor;
using kit::ThemeFont;

namespace {

// Rounds sizes of zero or more to the nearest pixel: 12.5 gives 13.
int sheetPx(double points) {
    return static_cast<int>(points + 0.5);
}

} // namespace

PickerSheet::PickerSheet(QWidget* parent) : QDialog(parent) {
    column_ = new QVBoxLayout(this);
    const int xl = sheetPx(Theme::space().xl);
    column_->setContentsMargins(xl, xl, xl, xl);
    column_->setSpacing(sheetPx(Theme::space().m));
    // Ties the window to its content's size hint, so it grows and shrinks as parts appear or hide,
    // and the user cannot resize it.
    column_->setSizeConstraint(QLayout::SetFixedSize);
}

QLabel* PickerSheet::addTitle(const QString& text, bool headline) {
    auto* title = new QLabel(text, this);
    title->setObjectName(QStringLiteral("sheetTitle"));
    QFont font = Theme::font(headline ? ThemeFont::headline : ThemeFont::title);
    font.setWeight(QFont::DemiBold);
    title->setFont(font);
    column_->addWidget(title);
    return title;
}

QLabel* PickerSheet::addCaption(const QString& text, const char* role, int width) {
    auto* caption = new QLabel(text, this);
    caption->setFont(Theme::font(ThemeFont::caption));
    caption->setProperty("role", QString::fromLatin1(role));
    caption->setWordWrap(true);
    caption->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    caption->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    // A width of 0 leaves the caption to the layout.
    if (width > 0) caption->setFixedWidth(width);
    column_->addWidget(caption);
    return caption;
}

QListWidget* PickerSheet::addList(int height) {
    auto* list = new CardList(this);
    list->setFixedHeight(height);
    column_->addWidget(list);
    return list;
}

QAbstractButton* PickerSheet::addButtons(bool primary) {
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    // Otherwise "Cancel", as a push button in a dialog, could become the one Return presses.
    cancel_->setAutoDefault(false);
    // reject is virtual, so this reaches the override below and the sheet answers "none".
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    row->addWidget(cancel_);
    if (primary) {
        add_ = new kit::PrimaryButton(QStringLiteral("Add"), ThemeColor::accentFill, ThemeColor::onAccent,
                                      false, this);
    } else {
        auto* add = new QPushButton(QStringLiteral("Add"), this);
        add->setDefault(true);
        add_ = add;
    }
    add_->setObjectName(QStringLiteral("addButton"));
    row->addWidget(add_);
    column_->addLayout(row);
    return add_;
}

// Answers at most once, but can still close the sheet on a later call.
void PickerSheet::answer(const std::function<void()>& what, bool accepted) {
    if (!answered_) {
        // Set before the call, because the answer may close the sheet and so come back here
        // through reject.
        answered_ = true;
        if (what) what();
    }
    // The answer may have closed the sheet already (the sidebar lets go of it).
    if (isVisible()) accepted ? QDialog::accept() : QDialog::reject();
}

void PickerSheet::reject() {
    answer([this] { answeredNone(); }, false);
}

void PickerSheet::keyPressEvent(QKeyEvent* event) {
    // The call-to-action button is no push button, so the dialog would not press it on Return.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && add_ && !qobject_cast<QPushButton*>(add_) && event->modifiers() == Qt::NoModifier) {
        if (add_->isEnabled()) add_->click();
        // Return is used up even while "Add" is disabled, so the dialog cannot pass it to another
        // button.
        return;
    }
    QDialog::keyPressEvent(event);
}

void PickerSheet::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Theme::color(ThemeColor::window));
}

std::optional<std::string> selectedKey(const QListWidget& list, int role) {
    const auto items = list.selectedItems();
    if (items.isEmpty()) return std::nullopt;
    return items.front()->data(role).toString().toStdString();
}

CardList::CardList(QWidget* parent) : QListWidget(parent) {
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QPalette palette = this->palette();
    // The list's own background must be clear, here and on the viewport, or it would cover the
    // card drawn in paintEvent.
    palette.setColor(QPalette::Base, Qt::transparent);
    setPalette(palette);
    viewport()->setAutoFillBackground(false);
}

void CardList::paintEvent(QPaintEvent* event) {
    {
        // Behind the rows: the card.
        QPainter painter(viewport());
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath card;
        const double radius = Theme::radius().s + 2;
        card.addRoundedRect(QRectF(viewport()->rect()), radius, radius);
        painter.fillPath(card, Theme::color(ThemeColor::card));
    }
    QListWidget::paintEvent(event);
}

} // namespace divezuz::pickers
