/*
 * Shows the settings of the current transition in a popup beside its anchor and writes edits
 * straight to the model. A collection change reaches refresh(), which rebuilds the controls when
 * the kind or the stinger video differs from what they were built for, and otherwise just updates
 * their values. Handlers change one field of a fresh copy of the current transition, so the model
 * stays the one source of the values. For a stinger, a timer asks the engine for the video's
 * length until it is known.
 */
#include "app/studio/TransitionDetails.h"

#include "app/kit/FilePanel.h"
#include "app/kit/NumberField.h"
#include "app/kit/Theme.h"
#include "app/live/ElidedLabel.h"
#include "app/model/AppModel.h"
#include "app/qt/QtAppModel.h"
#include "app/studio/StudioRules.h"
#include "app/window/ModelChanges.h"
#include "app/window/WindowPlacement.h"

#include "VavirAzozuzOda/engine/MediaEngine.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace divezuz::studio {

using kit::Theme;
using kit::ThemeColor;
using kit::ThemeFont;

namespace {

constexpr int popupWidth = 320;
// Sliders count in whole numbers, so a softness from 0 to 1 is scaled by 1000: 0.25 is position
// 250 and one step is 0.001.
constexpr int softnessSteps = 1000;

QLabel* text(const QString& content, ThemeFont font, ThemeColor color, QWidget* parent) {
    auto* label = new QLabel(content, parent);
    label->setFont(Theme::font(font));
    label->setStyleSheet(
        QStringLiteral("color: %1; background: transparent;").arg(Theme::color(color).name(QColor::HexArgb)));
    return label;
}

// The fixed width lines up the controls of rows below one another.
QLabel* caption(const QString& content, QWidget* parent) {
    QLabel* label = text(content, ThemeFont::body, ThemeColor::secondary, parent);
    label->setFixedWidth(64);
    return label;
}

} // namespace

// The popup belongs to the anchor's window, and its position is taken from the anchor each time it
// is presented. rebuild() runs last because it needs both the layout and the timer.
TransitionDetails::TransitionDetails(qt::QtAppModel& model, QWidget* anchor)
    : QFrame(anchor->window(), Qt::Popup), model_(model), anchor_(anchor) {
    setObjectName(QStringLiteral("transitionDetails"));
    setFixedWidth(popupWidth);
    auto* box = new QVBoxLayout(this);
    int l = static_cast<int>(Theme::space().l);
    box->setContentsMargins(l, l, l, l);
    // Ties the popup's size to its layout, so it grows and shrinks with the controls of each kind;
    // resizeEvent() then deals with the position.
    box->setSizeConstraint(QLayout::SetFixedSize);
    lengthPoll_ = new QTimer(this);
    // The engine learns a stinger's length only once it has loaded the video.
    lengthPoll_->setInterval(250);
    connect(lengthPoll_, &QTimer::timeout, this, &TransitionDetails::pollStingerLength);
    window::onModelChange(model, this, ModelChange::collection, [this] { refresh(); });
    rebuild();
}

// Places the popup to the right of the anchor, centred on its height, and within the screen's free
// area. The size is settled first because both coordinates depend on it.
void TransitionDetails::present() {
    adjustSize();
    QRect anchor(anchor_->mapToGlobal(QPoint(0, 0)), anchor_->size());
    QScreen* screen = anchor_->screen() ? anchor_->screen() : QGuiApplication::primaryScreen();
    QRect room = screen->availableGeometry();
    // On a screen from 0 to 1919, an anchor ending at 1700 asks for 1706, but a popup 320 wide may
    // start at 1599 at the latest. The max() covers a popup larger than the screen: std::clamp
    // requires that its upper bound is not below the lower one.
    int x = std::clamp(anchor.right() + 6, room.left(), std::max(room.left(), room.right() - width()));
    int y = std::clamp(anchor.center().y() - height() / 2, room.top(),
                       std::max(room.top(), room.bottom() - height()));
    move(x, y);
    show();
    raise();
    activateWindow();
}

void TransitionDetails::refresh() {
    const TransitionSpec& t = model_.model().collection().transitions.current;
    // Another kind or video needs other controls; a value changed by the controls themselves (a
    // slider being dragged) keeps them.
    if (static_cast<int>(t.kind) != builtKind_ || t.stinger != builtStinger_) {
        // The new controls are created with the current values, so showValues() is not needed
        // after a rebuild.
        rebuild();
        return;
    }
    showValues(t);
    pollStingerLength();
}

// Brings the existing controls in line with the model. A null pointer means that the current kind
// has no such control. Signals are blocked while values are set, so that showing a value does not
// count as an edit.
void TransitionDetails::showValues(const TransitionSpec& t) {
    if (direction_) {
        if (QAbstractButton* segment = direction_->button(static_cast<int>(t.direction))) {
            QSignalBlocker quiet(direction_);
            // The group is exclusive, so checking this segment releases the previous one.
            segment->setChecked(true);
        }
    }
    if (pattern_) {
        QSignalBlocker quiet(pattern_);
        pattern_->setCurrentIndex(static_cast<int>(t.lumaPattern));
    }
    // A slider under the pointer is the user's until it is let go.
    if (softness_ && !softness_->isSliderDown()) {
        // Unblocked, valueChanged would write the rounded position back: 0.3336 shows as 334 and
        // would return to the model as 0.334.
        QSignalBlocker quiet(softness_);
        softness_->setValue(static_cast<int>(std::lround(t.lumaSoftness * softnessSteps)));
        softnessText_->setText(QString::fromStdString(softnessText(t.lumaSoftness)));
    }
    if (invert_) {
        // toggled also fires for changes made by code, so it must be silenced here.
        QSignalBlocker quiet(invert_);
        invert_->setChecked(t.lumaInvert);
    }
    if (cut_) cut_->setValue(double(t.stingerCutMs));
}

// Replaces the body widget, and with it the controls and their connections, by one made for the
// current kind.
void TransitionDetails::rebuild() {
    const TransitionSpec t = model_.model().collection().transitions.current;
    if (body_) {
        // The old controls may be in the middle of their own signal (the Choose… button).
        layout()->removeWidget(body_);
        body_->hide();
        body_->deleteLater();
    }
    // The old controls are about to be deleted, so these pointers are cleared before the new kind
    // sets the ones it has. showValues() and pollStingerLength() test them for null.
    length_ = nullptr;
    direction_ = nullptr;
    pattern_ = nullptr;
    softness_ = nullptr;
    softnessText_ = nullptr;
    invert_ = nullptr;
    cut_ = nullptr;
    // Kind and video are remembered as built; refresh() compares the model with them to decide on
    // the next rebuild.
    builtKind_ = static_cast<int>(t.kind);
    builtStinger_ = t.stinger;
    body_ = new QWidget(this);
    auto* stack = new QVBoxLayout(body_);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(static_cast<int>(Theme::space().m));
    QLabel* title =
        text(QString::fromStdString(settingsTitle(t.kind)), ThemeFont::headline, ThemeColor::text, body_);
    title->setObjectName(QStringLiteral("detailsTitle"));
    QFont bold = title->font();
    bold.setWeight(QFont::DemiBold);
    title->setFont(bold);
    stack->addWidget(title);

    qt::QtAppModel* model = &model_;
    // Reads the transition anew at each edit instead of keeping the one the controls were built
    // from, so changing one field does not undo changes made to others since. It captures the
    // model and not the popup.
    auto write = [model](const std::function<void(TransitionSpec&)>& edit) {
        TransitionSpec copy = model->model().collection().transitions.current;
        edit(copy);
        model->model().setTransition(copy);
    };

    switch (t.kind) {
    case TransitionKind::slide:
    case TransitionKind::swipe: {
        auto* row = new QHBoxLayout;
        row->addWidget(caption(QStringLiteral("Direction"), body_));
        auto* group = new QButtonGroup(body_);
        direction_ = group;
        for (TransitionDirection d : allTransitionDirections) {
            // Indexed by the direction's numeric value, so the order of the names must follow the
            // enum, and a new direction needs a name here. The same number is the button's id,
            // which the handler below casts back.
            static const char* names[] = {"Left", "Right", "Up", "Down"};
            auto* segment = new QToolButton(body_);
            segment->setText(QString::fromLatin1(names[static_cast<int>(d)]));
            segment->setCheckable(true);
            segment->setChecked(t.direction == d);
            group->addButton(segment, static_cast<int>(d));
            row->addWidget(segment);
        }
        // idClicked comes from clicks, not from setChecked(), so selecting a segment in code
        // writes nothing.
        connect(group, &QButtonGroup::idClicked, body_, [write](int id) {
            write([id](TransitionSpec& s) { s.direction = static_cast<TransitionDirection>(id); });
        });
        row->addStretch();
        stack->addLayout(row);
        QLabel* help = text(t.kind == TransitionKind::slide
                                ? QStringLiteral("The new scene pushes the old one out.")
                                : QStringLiteral("The new scene slides in over the old one."),
                            ThemeFont::caption, ThemeColor::secondary, body_);
        stack->addWidget(help);
        break;
    }
    case TransitionKind::lumaWipe: {
        auto* patternRow = new QHBoxLayout;
        patternRow->addWidget(caption(QStringLiteral("Pattern"), body_));
        auto* pattern = new QComboBox(body_);
        pattern->setObjectName(QStringLiteral("lumaPattern"));
        pattern_ = pattern;
        // The position in the list stands for the pattern in both directions: the enum's value
        // selects the row, and the row indexes allLumaPatterns. The array must therefore be in the
        // order of the enum's values.
        for (LumaPattern p : allLumaPatterns)
            pattern->addItem(QString::fromUtf8(displayName(p).data()));
        pattern->setCurrentIndex(static_cast<int>(t.lumaPattern));
        connect(pattern, &QComboBox::activated, body_, [write](int index) {
            write([index](TransitionSpec& s) {
                s.lumaPattern = allLumaPatterns[static_cast<std::size_t>(index)];
            });
        });
        patternRow->addWidget(pattern, 1);
        stack->addLayout(patternRow);

        auto* softRow = new QHBoxLayout;
        softRow->addWidget(caption(QStringLiteral("Softness"), body_));
        auto* slider = new QSlider(Qt::Horizontal, body_);
        slider->setObjectName(QStringLiteral("lumaSoftness"));
        softness_ = slider;
        // The range must come before the value, since a slider's default maximum of 99 would cut
        // 250 down to 99. Starting at 10 makes 0.01 the smallest softness that can be set here.
        slider->setRange(10, softnessSteps);
        // Rounding keeps a product that lands just under a whole number from losing a step. The
        // value is set before valueChanged is connected, so building the slider writes nothing to
        // the model.
        slider->setValue(static_cast<int>(std::lround(t.lumaSoftness * softnessSteps)));
        QLabel* percent = text(QString::fromStdString(softnessText(t.lumaSoftness)), ThemeFont::stat,
                               ThemeColor::secondary, body_);
        percent->setObjectName(QStringLiteral("softnessText"));
        softnessText_ = percent;
        // A fixed width keeps the slider from changing length as the text goes from one digit to
        // three.
        percent->setFixedWidth(40);
        percent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // The text is updated here because showValues() leaves slider and text alone during a
        // drag. Position 250 becomes 0.25 for both the text and the model.
        connect(slider, &QSlider::valueChanged, body_, [write, percent](int value) {
            double softness = double(value) / softnessSteps;
            percent->setText(QString::fromStdString(softnessText(softness)));
            write([softness](TransitionSpec& s) { s.lumaSoftness = softness; });
        });
        softRow->addWidget(slider, 1);
        softRow->addWidget(percent);
        stack->addLayout(softRow);

        auto* invert = new QCheckBox(QStringLiteral("Invert"), body_);
        invert_ = invert;
        // Checked before the connection is made, so the initial state is not written back as an
        // edit.
        invert->setChecked(t.lumaInvert);
        connect(invert, &QCheckBox::toggled, body_,
                [write](bool on) { write([on](TransitionSpec& s) { s.lumaInvert = on; }); });
        stack->addWidget(invert);
        break;
    }
    case TransitionKind::stinger: {
        auto* videoRow = new QHBoxLayout;
        videoRow->addWidget(caption(QStringLiteral("Video"), body_));
        // Eliding in the middle keeps the end of a long file name, with its extension, readable.
        auto* name = new live::ElidedLabel(Qt::ElideMiddle, body_);
        name->setText(t.stinger ? QString::fromStdString(t.stinger->fileName()) : QStringLiteral("None"));
        name->setFont(Theme::font(ThemeFont::body));
        name->setStyleSheet(
            QStringLiteral("color: %1; background: transparent;")
                .arg(
                    Theme::color(t.stinger ? ThemeColor::text : ThemeColor::tertiary).name(QColor::HexArgb)));
        name->setObjectName(QStringLiteral("stingerName"));
        videoRow->addWidget(name, 1);
        auto* choose = new QPushButton(QStringLiteral("Choose…"), body_);
        choose->setObjectName(QStringLiteral("chooseStinger"));
        connect(choose, &QPushButton::clicked, this, &TransitionDetails::chooseStingerVideo);
        videoRow->addWidget(choose);
        stack->addLayout(videoRow);

        auto* cutRow = new QHBoxLayout;
        cutRow->addWidget(caption(QStringLiteral("Cut point"), body_));
        kit::NumberFieldSpec spec;
        spec.unit = QStringLiteral("ms");
        spec.step = 10;
        spec.range = kit::NumberFieldRules::Range{0, 10000};
        spec.fieldWidth = 56;
        spec.help = QStringLiteral("When the scenes swap under the stinger");
        auto* cut = new kit::NumberField(
            spec, double(t.stingerCutMs),
            [write](double value) {
                // The field reports a double while the model stores whole milliseconds: 249.5
                // becomes 250.
                write([value](TransitionSpec& s) { s.stingerCutMs = wholeMilliseconds(value); });
            },
            body_);
        cut->setObjectName(QStringLiteral("stingerCut"));
        cut_ = cut;
        cutRow->addWidget(cut);
        // Starts empty; pollStingerLength() decides whether there is a length to show.
        length_ = text(QString(), ThemeFont::stat, ThemeColor::tertiary, body_);
        length_->setObjectName(QStringLiteral("stingerLength"));
        cutRow->addWidget(length_);
        cutRow->addStretch();
        stack->addLayout(cutRow);

        QLabel* help =
            text(QStringLiteral("Use a video with transparency (ProRes 4444 or VP9 with alpha). The "
                                "scenes swap at the cut point while the video plays on top; until "
                                "the video has loaded, the switch is a cut."),
                 ThemeFont::caption, ThemeColor::secondary, body_);
        help->setWordWrap(true);
        stack->addWidget(help);
        // Has to follow the creation of the length label, without which the call returns at once.
        // It fills in a length already known or starts the timer.
        pollStingerLength();
        break;
    }
    case TransitionKind::cut:
    case TransitionKind::fade:
        stack->addWidget(text(QStringLiteral("No settings."), ThemeFont::body, ThemeColor::secondary, body_));
        break;
    }
    layout()->addWidget(body_);
    // A timer left over from a stinger has nothing to fill in for the other kinds. For a stinger,
    // the poll above has already started or stopped it.
    if (!length_) lengthPoll_->stop();
    adjustSize();
}

// Runs on the timer, on refresh and after building the stinger controls. Without a video the label
// is hidden and the timer stops; with a video of unknown length the label is hidden and the timer
// runs; once the length is known it is shown and the timer stops.
void TransitionDetails::pollStingerLength() {
    if (!length_) return;
    const TransitionSpec& t = model_.model().collection().transitions.current;
    std::optional<double> seconds;
    if (t.stinger) seconds = model_.model().engine().stingerDuration(*t.stinger);
    length_->setText(seconds ? QString::fromStdString(stingerLengthText(*seconds)) : QString());
    length_->setVisible(seconds.has_value());
    if (t.stinger && !seconds) {
        // Starting a running timer begins its 250 ms anew, so frequent refreshes would keep
        // pushing the next poll back.
        if (!lengthPoll_->isActive()) lengthPoll_->start();
    } else {
        lengthPoll_->stop();
    }
}

// isVisible() is also false while the popup itself is hidden, so the result is empty then even if
// the length is known.
QString TransitionDetails::lengthText() const {
    return length_ && length_->isVisible() ? length_->text() : QString();
}

void TransitionDetails::chooseStingerVideo() {
    // The popup closes as the dialog opens and is deleted while the dialog is up: from here on only the
    // model is used, never this.
    qt::QtAppModel& model = model_;
    auto file =
        kit::FilePanel::shared().chooseFile(this, QStringLiteral("Choose a stinger video"),
                                            QStringLiteral("Videos (*.mov *.mp4 *.m4v *.webm *.mkv)"));
    // Cancelling the dialog leaves the transition as it was.
    if (!file) return;
    // Read after the dialog has returned, so changes made while it was open are kept.
    TransitionSpec copy = model.model().collection().transitions.current;
    copy.stinger = FileRef(file->string());
    // The kind is set along with the video, so the file takes effect even if another kind has
    // become current in the meantime.
    copy.kind = TransitionKind::stinger;
    model.model().setTransition(copy);
}

void TransitionDetails::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Theme::color(ThemeColor::window));
    painter.setPen(Theme::color(ThemeColor::hairline));
    // A one-pixel pen draws the right and bottom edges one pixel beyond the rectangle's size. At a
    // width of 320 the right line would fall on 320, outside the widget, so the rectangle is
    // reduced by one to put it on 319.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void TransitionDetails::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    // A resize keeps the top left corner, so a popup that grows for another kind could run off the
    // screen and is moved back. While it is hidden this can wait, since present() sets the
    // position.
    if (isVisible()) move(window::fitInside(geometry(), window::availableArea(*this)).topLeft());
}

// Reports every way of closing, a click outside as well as a call to hide(). The signal comes
// last, so nothing here uses the popup after the listeners have run.
void TransitionDetails::hideEvent(QHideEvent* event) {
    QFrame::hideEvent(event);
    emit closed();
}

} // namespace divezuz::studio
