/*
 * Builds the dialog around a filter sheet's panes in two steps. The constructor lays out header,
 * body and footer but leaves the title without text and the body empty; the derived sheet then
 * calls setPanes, which also places the Done button, and refreshTitle, which looks the source up
 * in the model. Both Done and Return end in accept().
 */
#include "app/filters/FilterSheetFrame.h"

#include "app/filters/FilterListPane.h"
#include "app/kit/KitButton.h"
#include "app/kit/SmallViews.h"
#include "app/model/AppModel.h"
#include "app/qt/QtAppModel.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace divezuz::filters {

using kit::Theme;
using kit::ThemeColor;

// Changes only the WindowText role, the one a label draws its text in; the widget's other colours
// stay.
void tint(QWidget* widget, kit::ThemeColor token) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, Theme::color(token));
    widget->setPalette(palette);
}

namespace {

QHBoxLayout* bar(QWidget* widget) {
    const auto& space = Theme::space();
    auto* row = new QHBoxLayout(widget);
    row->setContentsMargins(int(space.l), int(space.m), int(space.l), int(space.m));
    return row;
}

} // namespace

FilterSheetFrame::FilterSheetFrame(qt::QtAppModel& model, Uuid source, QSize size, QString titlePrefix,
                                   QWidget* parent)
    : QDialog(parent), model_(model), source_(source), prefix_(std::move(titlePrefix)), title_(new QLabel),
      body_(new QHBoxLayout),
      done_(new kit::PrimaryButton(QStringLiteral("Done"), ThemeColor::accentFill, ThemeColor::onAccent)) {
    setFixedSize(size);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Theme::color(ThemeColor::window));
    palette.setColor(QPalette::WindowText, Theme::color(ThemeColor::text));
    setPalette(palette);
    setAutoFillBackground(true);
    setFont(Theme::font(kit::ThemeFont::body));

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    auto* top = new QWidget;
    header_ = bar(top);
    header_->setSpacing(int(Theme::space().m));
    QFont font = Theme::font(kit::ThemeFont::title);
    font.setWeight(QFont::DemiBold);
    title_->setFont(font);
    title_->setObjectName(QStringLiteral("sheetTitle"));
    tint(title_, ThemeColor::text);
    header_->addWidget(title_);
    header_->addStretch(1);
    root->addWidget(top);
    root->addWidget(new kit::Hairline);
    body_->setContentsMargins(0, 0, 0, 0);
    body_->setSpacing(0);
    root->addLayout(body_, 1);
    root->addWidget(new kit::Hairline);
    auto* bottom = new QWidget;
    footer_ = bar(bottom);
    done_->setObjectName(QStringLiteral("sheetDone"));
    connect(done_, &QAbstractButton::clicked, this, &QDialog::accept);
    root->addWidget(bottom);
}

// Call it once, since a second call would append another set of panes. The stretch and Done go in
// here, so what a sheet adds to footer() before this call stands to the left of Done.
void FilterSheetFrame::setPanes(FilterListPane* list, QWidget* right) {
    pane_ = list;
    list->setFixedWidth(250);
    body_->addWidget(list);
    auto* separator = new QWidget;
    separator->setFixedWidth(1);
    separator->setAutoFillBackground(true);
    QPalette palette = separator->palette();
    palette.setColor(QPalette::Window, Theme::color(ThemeColor::hairline));
    separator->setPalette(palette);
    body_->addWidget(separator);
    // Takes all the width the list and separator leave: a frame 900 wide gives it 900 - 250 - 1 =
    // 649.
    body_->addWidget(right, 1);
    footer_->addStretch(1);
    footer_->addWidget(done_);
}

void FilterSheetFrame::refreshTitle() {
    // Looked up by id on each call, because the source can be renamed or removed while the sheet
    // is open; null means it has gone.
    const SourceDescriptor* source = model_.model().collection().source(source_);
    const QString full = prefix_ + (source ? QString::fromStdString(source->name) : QStringLiteral("Source"));
    title_->setToolTip(full);
    // Measured in the label's own font, which the constructor has set. A name wider than 420
    // pixels ends in an ellipsis and stays readable in full in the tooltip.
    title_->setText(title_->fontMetrics().elidedText(full, Qt::ElideRight, 420));
}

void FilterSheetFrame::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Return submits a text field (a rename, a typed value) without closing the sheet.
    if (enter && !qobject_cast<QLineEdit*>(focusWidget())) {
        accept();
        return;
    }
    // Stops here because QDialog's own handler may click a default button on Return. Other keys go
    // on to it, so Escape still rejects the dialog.
    if (enter) return;
    QDialog::keyPressEvent(event);
}

} // namespace divezuz::filters
