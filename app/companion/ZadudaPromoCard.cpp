/*
 * Builds the whole card in the constructor: a raised surface with the icon, the text and buttons,
 * and the QR code side by side. The Get button and the code read the same store address, so they
 * lead to the same page. What the caller leaves out is not built, and its pointer stays null.
 * After that the card only reacts: clicks go to openURL or the caller's callback, a resize puts
 * the hide button back on its corner, and hiding is written to the settings rather than done to
 * the widget here.
 */
#include "app/companion/ZadudaPromoCard.h"

#include "app/companion/QRCodeView.h"
#include "app/companion/ZadudaIcon.h"
#include "app/companion/ZadudaStoreURL.h"
#include "app/kit/Icons.h"
#include "app/kit/KitButton.h"
#include "app/kit/Surface.h"
#include "app/kit/Theme.h"
#include "app/model/AppModel.h"
#include "app/qt/QtAppModel.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace divezuz::companion {

using kit::Theme;
using kit::ThemeColor;
using kit::ThemeFont;

namespace {

/// Room around the surface for its shadow and for the hide button hanging over the corner.
constexpr int outerMargin = 8;
// Side of the square hide button. Half of it is the corner radius, 9 for 18, which makes the
// button round.
constexpr int hideSize = 18;

// Sets the colour through the palette's WindowText role, the one a QLabel draws its text with.
// Plain text keeps Qt from reading markup into the words. The parent owns the label.
QLabel* promoLabel(const QString& text, ThemeFont font, ThemeColor color, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setFont(Theme::font(font));
    l->setTextFormat(Qt::PlainText);
    QPalette palette = l->palette();
    palette.setColor(QPalette::WindowText, Theme::color(color));
    l->setPalette(palette);
    return l;
}

} // namespace

ZadudaPromoCard::ZadudaPromoCard(qt::QtAppModel& model, std::function<void()> findPhone, bool dismissible,
                                 QWidget* parent)
    : QWidget(parent), model_(model), findPhone_(std::move(findPhone)) {
    setObjectName(QStringLiteral("zadudaPromo"));
    // Only a default: the click handler reads the member when it runs, so a replacement set after
    // construction takes effect.
    openURL = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    const auto& space = Theme::space();
    const int m = static_cast<int>(space.m);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(outerMargin, outerMargin, outerMargin, outerMargin);
    auto* surface = new kit::Surface(kit::SurfaceLevel::raised, Theme::radius().m, this);
    surface_ = surface;
    outer->addWidget(surface);

    auto* row = new QHBoxLayout(surface);
    row->setContentsMargins(m, m, m, m);
    row->setSpacing(m);
    row->addWidget(new ZadudaIcon(52, surface), 0, Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setSpacing(static_cast<int>(space.xs));
    QFont headline = Theme::font(ThemeFont::headline);
    headline.setWeight(QFont::DemiBold);
    QLabel* title = promoLabel(QStringLiteral("Use your iPhone as a 4K camera"), ThemeFont::headline,
                          ThemeColor::text, surface);
    // Replaces the plain headline font that promoLabel() has set with the demi-bold copy.
    title->setFont(headline);
    column->addWidget(title);
    QLabel* body =
        promoLabel(QStringLiteral("Stream your iPhone camera to Divezuz in up to 4K over USB or Wi-Fi."),
              ThemeFont::body, ThemeColor::secondary, surface);
    body->setWordWrap(true);
    column->addWidget(body);
    column->addSpacing(static_cast<int>(space.xs));
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(static_cast<int>(space.s));
    auto* get = new kit::PrimaryButton(QStringLiteral("Get Zaduda"), ThemeColor::accentFill,
                                       ThemeColor::onAccent, false, surface);
    get->setFont(Theme::font(ThemeFont::body));
    // Without a configured address there is nothing to open, so the button stays visible but
    // disabled.
    get->setEnabled(zadudaStoreURL().has_value());
    connect(get, &QAbstractButton::clicked, this, [this] {
        if (const auto& url = zadudaStoreURL(); url && openURL) openURL(QUrl(QString::fromStdString(*url)));
    });
    get_ = get;
    buttons->addWidget(get);
    // Tests the member, because the parameter has already been moved from.
    if (findPhone_) {
        auto* haveIt = new kit::OutlineButton(QStringLiteral("I have it"), ThemeColor::text, false, surface);
        haveIt->setFont(Theme::font(ThemeFont::body));
        connect(haveIt, &QAbstractButton::clicked, this, [this] {
            if (findPhone_) findPhone_();
        });
        haveIt_ = haveIt;
        buttons->addWidget(haveIt);
    }
    buttons->addStretch(1);
    column->addLayout(buttons);
    // The text column has the only stretch in the row, so it takes the extra width while the icon
    // and the code keep theirs.
    row->addLayout(column, 1);

    auto* code = new QVBoxLayout;
    code->setSpacing(static_cast<int>(space.xs));
    code->addWidget(new QRCodeView(QString::fromStdString(zadudaStoreURL().value_or("")), 76, surface), 0,
                    Qt::AlignHCenter);
    code->addWidget(
        promoLabel(QStringLiteral("Scan with iPhone"), ThemeFont::caption, ThemeColor::tertiary, surface), 0,
        Qt::AlignHCenter);
    code->addStretch(1);
    row->addLayout(code);

    if (dismissible) {
        // A child of the card and not of the surface, since it sticks out over the surface's edge.
        // It is in no layout, so resizeEvent() has to place it.
        auto* hide = new QToolButton(this);
        hide->setObjectName(QStringLiteral("hidePromo"));
        hide->setAccessibleName(QStringLiteral("Hide this suggestion"));
        hide->setToolTip(QStringLiteral("Hide this suggestion"));
        hide->setFixedSize(hideSize, hideSize);
        hide->setIcon(kit::Icons::pixmap(QStringLiteral("xmark"), Theme::color(ThemeColor::tertiary), 9,
                                         devicePixelRatioF()));
        hide->setIconSize(QSize(9, 9));
        hide->setCursor(Qt::PointingHandCursor);
        hide->setStyleSheet(
            QStringLiteral("QToolButton { border: none; border-radius: %1px; background: %2; }")
                .arg(hideSize / 2)
                .arg(Theme::color(ThemeColor::card).name()));
        connect(hide, &QToolButton::clicked, this, &ZadudaPromoCard::hidePromo);
        hide_ = hide;
    }
}

// Writes the setting and nothing else; the widget itself is neither hidden nor deleted here.
void ZadudaPromoCard::hidePromo() {
    model_.model().updateSettings([](Settings& settings) { settings.zadudaPromoHidden = true; });
}

// Qt passes a resize to the widget's layout before this handler, so the surface already has its
// new geometry.
void ZadudaPromoCard::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (!hide_) return;
    // Over the surface's top-right corner, 6 points further right and up.
    const QRect card = surface_->geometry();
    // With a surface at x 8, y 8 and 400 wide, the button goes to x 8 + 400 - 18 + 6 = 396 and y
    // 2. It then ends at 414, inside the card's right edge at 416, so the overhang must stay below
    // outerMargin or the button is cut off.
    hide_->move(card.x() + card.width() - hideSize + 6, card.y() - 6);
    hide_->raise();
}

} // namespace divezuz::companion
