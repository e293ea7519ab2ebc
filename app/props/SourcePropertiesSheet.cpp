/*
 * Builds a dialog that shows one source and keeps it in step with the document. The frame of
 * header, scroll area and footer is built once; refresh() then looks the source up again by its
 * id, updates the header, and has rebuild() replace the body only when the kind changes or the
 * source goes or returns. Edits run the other way, from the name field or the kind's section into
 * the model, and the widgets catch up through the change subscription. Because an id is kept and
 * not a pointer, a removed source is simply a lookup that gives null.
 */
#include "app/props/SourcePropertiesSheet.h"

#include "VavirAzozuzOda/model/SourceKindNames.h"
#include "app/kit/EmptyStateView.h"
#include "app/kit/Icons.h"
#include "app/kit/KitButton.h"
#include "app/kit/Theme.h"
#include "app/model/AppModel.h"
#include "app/props/PropertyRow.h"
#include "app/props/PropertySection.h"
#include "app/props/SourceEdit.h"
#include "app/props/SourceSection.h"
#include "app/props/SourceSections.h"
#include "app/qt/QtAppModel.h"
#include "app/window/ModelChanges.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace divezuz::props {

using kit::Theme;
using kit::ThemeColor;

namespace {

// QLabel paints its text in the WindowText role, so that one role is changed on a copy of the
// palette.
void colour(QWidget* w, ThemeColor token) {
    QPalette palette = w->palette();
    palette.setColor(QPalette::WindowText, Theme::color(token));
    w->setPalette(palette);
}

QHBoxLayout* barLayout(QWidget* bar) {
    const auto& space = Theme::space();
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(int(space.l), int(space.m), int(space.l), int(space.m));
    return row;
}

} // namespace

SourcePropertiesSheet::SourcePropertiesSheet(qt::QtAppModel& model, Uuid source, QWidget* parent)
    : QDialog(parent), model_(model), source_(source), icon_(new QLabel), title_(new QLabel),
      kind_(new QLabel), scroll_(new QScrollArea) {
    setObjectName(QStringLiteral("sourceProperties"));
    setWindowTitle(QStringLiteral("Properties"));
    setFixedWidth(sheetWidth);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Theme::color(ThemeColor::window));
    palette.setColor(QPalette::WindowText, Theme::color(ThemeColor::text));
    setPalette(palette);
    setAutoFillBackground(true);
    setFont(Theme::font(kit::ThemeFont::body));
    const auto& space = Theme::space();

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    // The dialog takes its size from the layout's hint, so a new scroll area height from
    // fitScrollArea() resizes the window as well.
    root->setSizeConstraint(QLayout::SetFixedSize);

    auto* header = new QWidget;
    QHBoxLayout* top = barLayout(header);
    top->setSpacing(int(space.s));
    icon_->setFixedWidth(20);
    QFont title = Theme::font(kit::ThemeFont::title);
    title.setWeight(QFont::DemiBold);
    title_->setFont(title);
    title_->setObjectName(QStringLiteral("propertiesTitle"));
    colour(kind_, ThemeColor::tertiary);
    top->addWidget(icon_);
    top->addWidget(title_, 1);
    top->addSpacing(int(space.s));
    top->addWidget(kind_);
    root->addWidget(header);

    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setFixedWidth(sheetWidth);
    // Only a starting value: the refresh() at the end of the constructor replaces it with the
    // fitted height.
    scroll_->setFixedHeight(320);
    root->addWidget(scroll_);

    auto* footer = new QWidget;
    QHBoxLayout* bottom = barLayout(footer);
    auto* note = new QLabel(QStringLiteral("Changes apply live and can be undone."));
    colour(note, ThemeColor::tertiary);
    bottom->addWidget(note);
    bottom->addStretch(1);
    auto* done = new kit::PrimaryButton(QStringLiteral("Done"), ThemeColor::accentFill, ThemeColor::onAccent);
    done->setObjectName(QStringLiteral("propertiesDone"));
    connect(done, &QAbstractButton::clicked, this, &QDialog::accept);
    bottom->addWidget(done);
    root->addWidget(footer);

    // The name field's handler does not refresh the sheet itself; this subscription is what brings
    // an edit, an undo or a redo back into the widgets.
    window::onModelChange(model_, this, ModelChange::collection, [this] { refresh(); });
    refresh();
}

int SourcePropertiesSheet::scrollHeight(int contentHeight) {
    // Content of 90 gives 120 and 400 stays 400; 900 stops at 600 and scrolls inside.
    return std::clamp(contentHeight, 120, 600);
}

void SourcePropertiesSheet::refresh() {
    const SourceDescriptor* source = storedSource(model_.model(), source_);
    Shape shape = source ? Shape(source->kind) : std::nullopt;
    QColor accent = Theme::color(ThemeColor::accent);
    icon_->setPixmap(kit::Icons::pixmap(source ? QString::fromUtf8(symbolName(source->kind))
                                               : QStringLiteral("slider.horizontal.3"),
                                        accent, 18, devicePixelRatioF()));
    QString name = source ? QString::fromStdString(source->name) : QStringLiteral("Source");
    QString full = QStringLiteral("Properties — ") + name;
    title_->setToolTip(full);
    title_->setText(title_->fontMetrics().elidedText(full, Qt::ElideMiddle, 360));
    kind_->setText(source ? QString::fromUtf8(displayName(source->kind)) : QString());
    kind_->setVisible(source != nullptr);
    // shape_ is doubly optional: empty means no body was built yet, a held nullopt means the body
    // for a removed source. The first refresh() thus builds a body even if the source is already
    // gone, and a later one keeps the widgets as long as the kind is the same.
    if (!shape_ || *shape_ != shape) rebuild(shape);
    // While the user types, the field already equals the stored name and is left alone. setText()
    // moves the cursor to the end, so it is put back and capped: at position 8, a new name of 5
    // characters leaves it at 5.
    if (source && name_ && name_->text().toStdString() != source->name) {
        int cursor = name_->cursorPosition();
        name_->setText(QString::fromStdString(source->name));
        name_->setCursorPosition(std::min(cursor, int(name_->text().size())));
    }
    if (section_) section_->refresh();
    fitScrollArea();
}

void SourcePropertiesSheet::rebuild(Shape shape) {
    shape_ = shape;
    // Both point into the body being replaced. name_ stays null for a removed source, and section_
    // also for a kind without a section, so refresh() tests each before use.
    name_ = nullptr;
    section_ = nullptr;
    if (content_) content_->deleteLater();
    content_ = new QWidget;
    const auto& space = Theme::space();
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(int(space.l), int(space.l), int(space.l), int(space.l));
    column->setSpacing(int(space.l));
    if (!shape) {
        column->addWidget(
            new kit::EmptyStateView(QStringLiteral("questionmark.square"), QStringLiteral("Source removed"),
                                    QStringLiteral("This source is no longer in the scene collection.")));
    } else {
        auto* section = new PropertySection(QStringLiteral("Source"));
        name_ = new QLineEdit;
        name_->setObjectName(QStringLiteral("propertiesName"));
        name_->setPlaceholderText(QStringLiteral("Name"));
        name_->setFixedWidth(260);
        // Every keystroke is an edit; the model merges a quick run of them into one undo step.
        connect(name_, &QLineEdit::textEdited, this, [this](const QString& text) {
            // textEdited comes from typing and not from the setText() in refresh(), so showing a
            // name writes nothing back. The capture by reference holds because editSource() runs
            // the change before it returns.
            editSource(model_.model(), source_, [&](SourceDescriptor& s) { s.name = text.toStdString(); });
        });
        section->add(new PropertyRow(QStringLiteral("Name"), {name_}));
        column->addWidget(section);
        section_ = makeSourceSection(*shape, model_, source_);
        if (section_) {
            column->addWidget(section_);
        } else {
            auto* note = new QLabel(QString::fromUtf8(displayName(*shape)) +
                                    QStringLiteral(" sources have no further properties here."));
            note->setObjectName(QStringLiteral("propertiesNote"));
            colour(note, ThemeColor::secondary);
            column->addWidget(note);
        }
    }
    column->addStretch(1);
    scroll_->setWidget(content_);
}

void SourcePropertiesSheet::fitScrollArea() {
    if (!content_) return;
    QLayout* layout = content_->layout();
    // Drops cached sizes first, since the section may just have shown or hidden rows and the old
    // height would no longer fit.
    layout->invalidate();
    layout->activate();
    scroll_->setFixedHeight(
        scrollHeight(std::max(layout->sizeHint().height(), layout->minimumSize().height())));
}

void SourcePropertiesSheet::keyPressEvent(QKeyEvent* event) {
    bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Return is the default action (Done), except where it makes a new line of text.
    if (enter && !qobject_cast<QPlainTextEdit*>(focusWidget())) {
        accept();
        return;
    }
    // Other keys keep QDialog's handling, so Escape still closes the sheet.
    QDialog::keyPressEvent(event);
}

} // namespace divezuz::props
