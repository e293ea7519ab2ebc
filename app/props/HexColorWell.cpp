/*
 * Shows a stored colour as a swatch and text, and lets one dialog serve all wells. openDialog()
 * makes its well the target, the dialog's colour changes reach that well's pick(), and pick()
 * hands the text to the owner's write function. The well keeps no colour itself: read_ is asked
 * whenever one is needed, and the display changes only with refresh().
 */
#include "app/props/HexColorWell.h"

#include "app/kit/Theme.h"
#include "app/props/HexColor.h"

#include <QColorDialog>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

namespace divezuz::props {

namespace {

// Turns null when the dialog is deleted, which makes openDialog() build a new one.
QPointer<QColorDialog> sharedDialog;
/// The well the dialog writes to; a closed sheet takes its wells with it, and then nothing is written.
QPointer<HexColorWell> target;

QColor qColor(const RGBAColor& c) {
    return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), float(c.alpha));
}

RGBAColor rgba(const QColor& color) {
    QColor rgb = color.toRgb();
    return {rgb.redF(), rgb.greenF(), rgb.blueF(), rgb.alphaF()};
}

} // namespace

HexColorWell::HexColorWell(Read read, Write write, RGBAColor fallback, QWidget* parent)
    : QWidget(parent), read_(std::move(read)), write_(std::move(write)), fallback_(fallback),
      swatch_(new QPushButton(this)), hex_(new QLabel(this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(int(kit::Theme::space().s));
    swatch_->setFixedSize(44, 22);
    swatch_->setAccessibleName(QStringLiteral("Colour"));
    hex_->setFixedWidth(96);
    QFont mono = kit::Theme::font(kit::ThemeFont::body);
    mono.setFamily(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::Monospace);
    hex_->setFont(mono);
    hex_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(swatch_);
    row->addWidget(hex_);
    connect(swatch_, &QPushButton::clicked, this, &HexColorWell::openDialog);
    refresh();
}

RGBAColor HexColorWell::color() const {
    std::optional<std::string> stored = read_();
    // The local string has to outlive the view into it that colorFromHex() reads.
    return colorFromHex(stored ? std::optional<std::string_view>(*stored) : std::nullopt, fallback_);
}

QString HexColorWell::hexText() const {
    return hex_->text();
}

void HexColorWell::refresh() {
    std::optional<std::string> stored = read_();
    // Unreadable text is still shown: a stored "red" appears as RED beside a swatch in the
    // fallback colour.
    hex_->setText(stored ? QString::fromStdString(*stored).toUpper() : QStringLiteral("—"));
    QColor c = qColor(color());
    QColor edge = kit::Theme::color(kit::ThemeColor::border);
    // HexArgb puts the alpha first, as style sheets expect: a stored #FF800080 becomes #80FF8000
    // here.
    swatch_->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; border: 1px solid %2; "
                                          "border-radius: 4px; }")
                               .arg(c.name(QColor::HexArgb), edge.name(QColor::HexArgb)));
}

void HexColorWell::pick(const RGBAColor& color) {
    if (std::optional<std::string> hex = hexToWrite(color, read_())) write_(*hex);
}

QColorDialog* HexColorWell::dialog() {
    return sharedDialog.data();
}

void HexColorWell::openDialog() {
    if (!sharedDialog) {
        sharedDialog = new QColorDialog();
        sharedDialog->setObjectName(QStringLiteral("propertiesColorDialog"));
        sharedDialog->setOptions(QColorDialog::ShowAlphaChannel | QColorDialog::DontUseNativeDialog |
                                 QColorDialog::NoButtons);
        sharedDialog->setWindowTitle(QStringLiteral("Colours"));
        QObject::connect(sharedDialog, &QColorDialog::currentColorChanged, [](const QColor& picked) {
            if (target) target->pick(rgba(picked));
        });
        // The dialog has no parent to delete it, so its deletion is tied to the end of the
        // application.
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, sharedDialog.data(), &QObject::deleteLater);
    }
    // Showing this well's colour must not write it back.
    target = nullptr;
    // Setting the colour can emit currentColorChanged; with the target still set, the well that
    // used the dialog before would receive this well's colour.
    sharedDialog->setCurrentColor(qColor(color()));
    target = this;
    sharedDialog->show();
    sharedDialog->raise();
}

} // namespace divezuz::props
