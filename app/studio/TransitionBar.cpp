/*
 * Builds and runs the strip that sends the preview to the program. A change of the collection
 * reaches refresh(), which reads the model again, sets what can be clicked, replaces the quick
 * buttons if their list differs, and then picks the wide or the compact form by width. Clicks do
 * not touch the widgets: they call the model, and changes to the quick list go through
 * storeTransitions(), so the bar redraws from the stored collection. The add button and the menu's
 * widgets outlive a rebuild, while the quick buttons do not.
 */
#include "app/studio/TransitionBar.h"

#include "app/kit/Icons.h"
#include "app/kit/Theme.h"
#include "app/model/AppModel.h"
#include "app/qt/QtAppModel.h"
#include "app/studio/TransitionPicker.h"
#include "app/window/ModelChanges.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

namespace divezuz::studio {

using kit::Theme;
using kit::ThemeColor;
using kit::ThemeFont;

namespace {

/// The take button and the quick buttons: a rounded card with a border, dimmed while disabled.
class BarButton : public QAbstractButton {
public:
    // Kind settles font, size and drawing: take has a fixed size and an arrow, quick is as wide as
    // its text needs.
    enum class Kind { take, quick };
    // The font is set before the size because fontMetrics() measures with the widget's current
    // font. The size is worked out once, here, so a later setText() would not widen a quick
    // button.
    BarButton(Kind kind, const QString& text, QWidget* parent) : QAbstractButton(parent), kind_(kind) {
        setText(text);
        QFont f = Theme::font(kind == Kind::take ? ThemeFont::label : ThemeFont::caption);
        if (kind == Kind::take) f.setWeight(QFont::DemiBold);
        setFont(f);
        if (kind == Kind::take) {
            setFixedSize(116, 28);
        } else {
            // The padding counts on both sides: with a padding of 8, a text 60 wide gives a button
            // 76 wide.
            int pad = static_cast<int>(Theme::space().s);
            setFixedSize(fontMetrics().horizontalAdvance(text) + 2 * pad, 24);
        }
    }

protected:
    // Draws the whole button from its enabled and pressed state, without the platform style. The
    // order matters: fill, then border, then text over both.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        bool enabled = isEnabled();
        bool pressed = isDown();
        QRectF box(rect());
        double r = kind_ == Kind::take ? Theme::radius().m : Theme::radius().s;
        double line = kind_ == Kind::take ? 1 : 0.5;
        if (kind_ == Kind::take && pressed) {
            // Pressed: a touch smaller and darker.
            QPointF c = box.center();
            // 0.485 is half of 0.97, so the box shrinks around its own centre: 116 wide becomes
            // 112.52, which is 1.74 less on either side. Text and arrow are placed from the
            // widget's full size below and therefore stay still while pressed.
            box = QRectF(c.x() - box.width() * 0.485, c.y() - box.height() * 0.485, box.width() * 0.97,
                         box.height() * 0.97);
        }
        QColor fill;
        QColor stroke;
        if (kind_ == Kind::take) {
            fill = Theme::color(enabled ? ThemeColor::cardRaised : ThemeColor::card);
            if (pressed) fill = fill.darker(106);
            stroke = enabled ? kit::withOpacity(Theme::color(ThemeColor::accent), 0.7)
                             : Theme::color(ThemeColor::hairline);
        } else {
            fill = Theme::color(pressed ? ThemeColor::cardRaised : ThemeColor::card);
            stroke = Theme::color(ThemeColor::hairline);
        }
        // A pen is centred on its path, so the border is moved in by half its width to stay within
        // the box. The radius shrinks by the same half to keep the border's corners parallel to
        // those of the fill.
        QRectF inner = box.adjusted(line / 2, line / 2, -line / 2, -line / 2);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(box, r, r);
        painter.setPen(QPen(stroke, line));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(inner, r - line / 2, r - line / 2);
        QColor label = Theme::color(enabled ? ThemeColor::text : ThemeColor::tertiary);
        painter.setPen(label);
        painter.setFont(font());
        if (kind_ == Kind::take) {
            // The arrow takes the label's colour, so it dims together with the text, and the
            // device pixel ratio is passed for the sake of high-density screens.
            QPixmap arrow = kit::Icons::pixmap(QStringLiteral("arrow.right"), label, 14, devicePixelRatioF());
            int textW = fontMetrics().horizontalAdvance(text());
            int gap = arrow.isNull() ? 0 : 6;
            // Text, gap and arrow are centred as one group. A text 70 wide makes 70 + 14 + 6 = 90,
            // so it starts at (116 - 90) / 2 = 13 and the arrow at 89. Without an icon the gap and
            // the arrow's width drop out and the text alone is centred, starting at 23.
            int total = textW + (arrow.isNull() ? 0 : 14 + gap);
            int x = (width() - total) / 2;
            painter.drawText(QRect(x, 0, textW, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
            if (!arrow.isNull()) painter.drawPixmap(x + textW + gap, (height() - 14) / 2, arrow);
        } else {
            painter.drawText(rect(), Qt::AlignCenter, text());
        }
    }

private:
    Kind kind_;
};

// A one-pixel vertical line. HexArgb keeps the alpha of the theme colour, which a plain RGB name
// would lose.
QWidget* divider(QWidget* parent) {
    auto* line = new QWidget(parent);
    line->setFixedSize(1, 22);
    line->setAutoFillBackground(false);
    line->setStyleSheet(
        QStringLiteral("background: %1;").arg(Theme::color(ThemeColor::hairline).name(QColor::HexArgb)));
    return line;
}

} // namespace

TransitionBar::TransitionBar(qt::QtAppModel& model, BarKeys keys, QWidget* parent)
    : QWidget(parent), model_(model), keys_(std::move(keys)) {
    setObjectName(QStringLiteral("transitionBar"));
    auto* row = new QHBoxLayout(this);
    int xs = static_cast<int>(Theme::space().xs);
    row->setContentsMargins(xs, 0, xs, 0);
    row->setSpacing(static_cast<int>(Theme::space().m));

    take_ = new BarButton(BarButton::Kind::take, QStringLiteral("Transition"), this);
    take_->setObjectName(QStringLiteral("takeButton"));
    take_->setAccessibleName(QStringLiteral("Transition Preview to Program"));
    // Called without a transition, unlike the quick buttons, which pass the entry they were built
    // from.
    connect(take_, &QAbstractButton::clicked, this, [this] { model_.model().transitionToProgram(); });
    picker_ = new TransitionPicker(model, this);

    wide_ = new QWidget(this);
    auto* wideRow = new QHBoxLayout(wide_);
    wideRow->setContentsMargins(0, 0, 0, 0);
    wideRow->setSpacing(static_cast<int>(Theme::space().m));
    quickCaption_ = new QLabel(QStringLiteral("Quick"), wide_);
    QFont captionFont = Theme::font(ThemeFont::caption);
    captionFont.setWeight(QFont::DemiBold);
    quickCaption_->setFont(captionFont);
    quickCaption_->setStyleSheet(QStringLiteral("color: %1; background: transparent;")
                                     .arg(Theme::color(ThemeColor::secondary).name(QColor::HexArgb)));
    quickRow_ = new QWidget(wide_);
    auto* quickLayout = new QHBoxLayout(quickRow_);
    quickLayout->setContentsMargins(0, 0, 0, 0);
    quickLayout->setSpacing(xs);
    wideRow->addWidget(quickCaption_);
    wideRow->addWidget(quickRow_);

    auto* addButton = new QToolButton(this);
    addButton->setObjectName(QStringLiteral("addQuickTransition"));
    addButton->setAutoRaise(true);
    addButton->setFixedSize(24, 24);
    QPixmap plus = kit::Icons::pixmap(QStringLiteral("plus"), Theme::color(ThemeColor::secondary), 14,
                                      devicePixelRatioF());
    // Without the icon the button still needs something to show, so a plain plus sign takes its
    // place.
    if (plus.isNull()) {
        addButton->setText(QStringLiteral("+"));
    } else {
        addButton->setIcon(plus);
    }
    addButton->setToolTip(QStringLiteral("Add the current transition as a quick transition"));
    addButton->setAccessibleName(QStringLiteral("Add quick transition"));
    connect(addButton, &QToolButton::clicked, this, [this] { addCurrentTransitionAsQuick(); });
    add_ = addButton;

    quickMenu_ = new QToolButton(this);
    quickMenu_->setObjectName(QStringLiteral("quickMenu"));
    quickMenu_->setText(QStringLiteral("Quick"));
    QFont menuFont = Theme::font(ThemeFont::label);
    menuFont.setWeight(QFont::Medium);
    quickMenu_->setFont(menuFont);
    quickMenu_->setPopupMode(QToolButton::InstantPopup);
    // The menu is created once and owned by the tool button, since setMenu() takes no ownership.
    // rebuildQuick() empties and refills this same menu.
    quickMenu_->setMenu(new QMenu(quickMenu_));

    row->addWidget(take_);
    row->addWidget(picker_);
    row->addWidget(divider(this));
    row->addWidget(wide_);
    row->addWidget(quickMenu_);
    row->addStretch(1);

    window::onModelChange(model, this, ModelChange::collection, [this] { refresh(); });
    // Comes last because refresh() reaches the take button, the quick row and the menu, which must
    // exist by then.
    refresh();
}

// There is nothing to send when the preview already is the program, so the take button, the quick
// buttons and the menu are disabled together. The rebuild must precede the loop over the quick
// buttons, because new buttons start out enabled.
void TransitionBar::refresh() {
    const SceneCollection& c = model_.model().collection();
    bool same = previewIsProgram(c);
    take_->setEnabled(!same);
    take_->setToolTip(QString::fromStdString(takeHelp(c.transitions.current, keys_)));
    // Comparing with the list last built keeps the buttons in place when some other part of the
    // collection changed.
    if (shownQuick_ != c.transitions.quick) rebuildQuick();
    for (QAbstractButton* button : quickButtons_)
        button->setEnabled(!same);
    quickMenu_->setEnabled(!same);
    chooseForm();
}

// Replaces the whole row instead of patching it, because an entry's key text depends on its
// position: when the first of five entries goes, the fifth becomes the fourth and gains a key.
void TransitionBar::rebuildQuick() {
    const auto& quick = model_.model().collection().transitions.quick;
    shownQuick_ = quick;
    // A button may be the one whose menu removed an entry: it goes once its handler has returned.
    for (QAbstractButton* button : quickButtons_) {
        // Hiding takes the button out of the layout's size at once, although the object lives on
        // until the event loop deletes it.
        button->hide();
        button->deleteLater();
    }
    quickButtons_.clear();
    auto* layout = static_cast<QHBoxLayout*>(quickRow_->layout());
    QMenu* menu = quickMenu_->menu();
    menu->clear();
    for (std::size_t i = 0; i < quick.size(); ++i) {
        // A copy, which the handlers below capture by value: they keep working after the model's
        // list has been replaced.
        const TransitionSpec entry = quick[i];
        auto* button =
            new BarButton(BarButton::Kind::quick, QString::fromStdString(entry.label()), quickRow_);
        button->setToolTip(QString::fromStdString(quickHelp(entry, i, keys_)));
        button->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(button, &QAbstractButton::clicked, this,
                [this, entry] { model_.model().transitionToProgram(entry); });
        connect(button, &QWidget::customContextMenuRequested, this, [this, button, entry](const QPoint& at) {
            QMenu context(button);
            context.addAction(QStringLiteral("Use as Current Transition"), this,
                              [this, entry] { model_.model().setTransition(entry); });
            // The id identifies the entry wherever it stands in the list by then.
            context.addAction(QStringLiteral("Remove"), this,
                              [this, id = entry.id] { removeQuickTransition(id); });
            context.exec(button->mapToGlobal(at));
        });
        layout->addWidget(button);
        quickButtons_.push_back(button);
        // The menu repeats the buttons in the same order with the same action, so both forms of
        // the bar offer the same entries.
        menu->addAction(QString::fromStdString(quickMenuTitle(entry, i, keys_)), this,
                        [this, entry] { model_.model().transitionToProgram(entry); });
    }
    // Adding it again moves the button behind the new ones, and the layout makes it a child of the
    // quick row, so it is hidden along with the wide form.
    layout->addWidget(add_);
    menu->addSeparator();
    menu->addAction(QStringLiteral("Add Current Transition"), this,
                    [this] { addCurrentTransitionAsQuick(); });
}

// Tries the wide form first and measures it. Hidden widgets do not count in sizeHint(), so the
// wide row must be shown before the measurement and the menu hidden, or the result would depend on
// the form shown last.
void TransitionBar::chooseForm() {
    // The wide form wins whenever its full width fits.
    wide_->setVisible(true);
    quickMenu_->setVisible(false);
    int wideWidth = sizeHint().width();
    // An exact fit stays wide: a hint of 700 is compact at 650 but not at 700. A bar without a
    // width yet counts as wide.
    bool compact = width() > 0 && wideWidth > width();
    compact_ = compact;
    wide_->setVisible(!compact);
    quickMenu_->setVisible(compact);
}

void TransitionBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    chooseForm();
}

void TransitionBar::addCurrentTransitionAsQuick() {
    storeTransitions(addingCurrentAsQuick(model_.model().collection().transitions), "Add Quick Transition");
}

void TransitionBar::removeQuickTransition(const Uuid& id) {
    storeTransitions(removingQuick(model_.model().collection().transitions, id), "Remove Quick Transition");
}

// Copies the collection, swaps in the new transitions and hands the copy back as a single edit,
// leaving the scenes as they were.
void TransitionBar::storeTransitions(const TransitionSettings& transitions, const char* label) {
    AppModel& m = model_.model();
    // An unchanged list, such as after removing an id that is not there, must not leave an empty
    // undo step.
    if (transitions == m.collection().transitions) return;
    SceneCollection changed = m.collection();
    changed.transitions = transitions;
    m.editCollection(std::move(changed), AppModel::EditLabel{label, std::nullopt});
}

} // namespace divezuz::studio
