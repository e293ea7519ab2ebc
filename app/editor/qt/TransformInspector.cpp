/*
 * Shows one layer's transform as number fields, sliders and buttons, and writes edits back to the
 * model. A relevant model change runs refresh, which reads a snapshot; if the layer or canvas
 * differs from the one shown, the controls are thrown away and built again, otherwise show just
 * writes the new values into them. The sliders and several buttons go through act, which uses the
 * latest snapshot, while number fields hold the snapshot they were last drawn with. build must run
 * before show, as show writes to widgets that build makes.
 */
#include "app/editor/qt/TransformInspector.h"

#include "app/kit/Icons.h"
#include "app/kit/NumberField.h"
#include "app/kit/SmallViews.h"
#include "app/kit/Theme.h"
#include "app/model/AppModel.h"
#include "app/model/LayoutTransforms.h"
#include "app/qt/QtAppModel.h"

#include "VavirAzozuzOda/model/SourceKindNames.h"

#include <QApplication>
#include <QBoxLayout>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QToolButton>

namespace divezuz::editor {

using kit::Theme;
using kit::ThemeColor;
using kit::ThemeFont;

namespace {

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

/// Our symbol, else the desktop's icon of that meaning.
QIcon symbol(const QString& name, const char* freedesktop) {
    QIcon icon = kit::Icons::icon(name);
    return icon.isNull() ? QIcon::fromTheme(QLatin1String(freedesktop)) : icon;
}

/// A compact text button for the command rows.
QToolButton* textButton(const QString& title, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setText(title);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    return button;
}

// The caller sets the icon and the tooltip; visibility and lock get theirs from show, because they
// change with the layer.
QToolButton* iconButton(QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIconSize(QSize(18, 18));
    button->setFixedSize(24, 24);
    return button;
}

QLabel* rowLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(Theme::font(ThemeFont::captionStrong));
    label->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::color(ThemeColor::secondary).name()));
    label->setFixedWidth(66);
    return label;
}

// The combo box order. build fills the list from it, the activated handler turns an index back
// into a mode with it, and show looks the mode up in it, so a reorder here is enough: index 1 is
// fit in all three.
constexpr std::array<BoundsType, 4> boundsOrder = {BoundsType::stretch, BoundsType::fit, BoundsType::fill,
                                                   BoundsType::none};

} // namespace

TransformInspector::TransformInspector(qt::QtAppModel& model, EditorHooks hooks, QWidget* parent)
    : QWidget(parent), model_(model), hooks_(std::move(hooks)) {
    setObjectName(QStringLiteral("transformInspector"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    connect(&model, &qt::QtAppModel::changed, this, [this](unsigned bits) {
        constexpr ChangeSet shown =
            ChangeSet(ModelChange::collection) | ModelChange::settings | ModelChange::selection;
        if (bits & shown.bits) refresh();
    });
    refresh();
}

// Null when no layer is shown or its spec list lacked the field. The pointer dies with content_ at
// the next rebuild, so callers should not keep it.
kit::NumberField* TransformInspector::field(InspectorField field) const {
    auto it = fields_.find(field);
    return it == fields_.end() ? nullptr : it->second;
}

std::optional<Uuid> TransformInspector::shownLayer() const {
    return key_ ? std::optional(key_->first) : std::nullopt;
}

// Runs fn with the snapshot last drawn, and does nothing while no layer is shown, so the handlers
// need no check of their own.
void TransformInspector::act(const std::function<void(AppModel&, const TransformInspectorState&)>& fn) {
    if (state_) fn(model_.model(), *state_);
}

void TransformInspector::refresh() {
    // commitText below can change the model, whose changed signal could lead back here and clear
    // fields_ while the loop walks it.
    if (committing_) return;
    auto state = TransformInspectorState::read(model_.model());
    auto keyOf = [](const std::optional<TransformInspectorState>& s) {
        return s ? std::optional(Key{s->item.id, s->canvas}) : std::nullopt;
    };
    std::optional<Key> key = keyOf(state);
    // Also true when a layer appears or goes, since an empty key differs from a filled one. With
    // an equal key the widgets stay, and focus with them.
    if (key != key_) {
        // Text still being typed belongs to the fields' own layer: commit it there before they go.
        committing_ = true;
        for (auto& [id, field] : fields_) {
            if (field->lineEdit()->hasFocus()) field->commitText();
        }
        committing_ = false;
        // The commit may have altered the model, so the state read at the top can be out of date.
        state = TransformInspectorState::read(model_.model());
        key = keyOf(state);
        // Deletes the scroll area with the widgets inside it, so the field pointers must be
        // cleared too. The other widget members keep stale addresses until build sets them again,
        // which is why show runs only with a state.
        delete content_;
        content_ = nullptr;
        fields_.clear();
        key_ = key;
        // With no snapshot, act ignores signals until show stores the next one.
        state_.reset();
        if (state) build(*state);
    }
    if (state) show(*state);
}

void TransformInspector::build(const TransformInspectorState& initial) {
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The root that refresh deletes; the widgets made below belong to it through body.
    content_ = scroll;
    layout()->addWidget(scroll);
    // The panel's own background shows through in either appearance.
    scroll->viewport()->setAutoFillBackground(false);
    auto* body = new QWidget(scroll);
    body->setAutoFillBackground(false);
    scroll->setWidget(body);
    // Made inside a panel that is already on screen: shown now, not on the next pass of the loop.
    scroll->show();
    const auto& space = Theme::space();
    auto* stack = new QVBoxLayout(body);
    int m = static_cast<int>(space.m);
    stack->setContentsMargins(m, m, m, m);
    stack->setSpacing(static_cast<int>(space.s));

    // Header: kind, name, group chip, canvas word, visibility and lock.
    auto* header = new QHBoxLayout;
    header->setSpacing(static_cast<int>(space.s));
    auto* kind = new QLabel(body);
    kind->setFixedWidth(16);
    kind->setPixmap(kit::Icons::pixmap(qs(std::string(symbolName(initial.source.kind))),
                                       Theme::color(ThemeColor::secondary), 16));
    name_ = new QLabel(body);
    name_->setFont(Theme::font(ThemeFont::headline));
    chip_ = new kit::Chip(QStringLiteral("In group"), ThemeColor::secondary, body);
    orientation_ = new QLabel(body);
    orientation_->setFont(Theme::font(ThemeFont::captionStrong));
    orientation_->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::color(ThemeColor::secondary).name()));
    visibility_ = iconButton(body);
    lock_ = iconButton(body);
    // The snapshot is looked up at the click, so the handler sees the state of the last redraw and
    // not the one passed to build.
    connect(visibility_, &QToolButton::clicked, this,
            [this] { act([](AppModel& m, const auto& s) { m.toggleItemVisible(s.item.id, s.canvas); }); });
    connect(lock_, &QToolButton::clicked, this,
            [this] { act([](AppModel& m, const auto& s) { m.toggleLock(s.item.id); }); });
    header->addWidget(kind);
    header->addWidget(name_, 1);
    header->addWidget(chip_);
    header->addSpacing(static_cast<int>(space.s));
    header->addWidget(orientation_);
    header->addWidget(visibility_);
    header->addWidget(lock_);
    stack->addLayout(header);

    // Starts empty; show sets the title.
    section_ = new kit::SectionHeader(QString(), body);
    stack->addWidget(section_);

    // The numbers.
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(m);
    grid->setVerticalSpacing(static_cast<int>(space.s));
    // Makes one field and files it in fields_ for show. The change callback is left empty here,
    // because show gives a new one at each redraw.
    auto makeField = [&](const InspectorFieldSpec& spec) {
        kit::NumberFieldSpec s;
        s.label = qs(spec.label);
        s.unit = qs(spec.unit);
        s.step = spec.step;
        s.decimals = spec.decimals;
        s.range = spec.range;
        s.labelWidth = spec.labelWidth;
        s.fieldWidth = spec.fieldWidth;
        if (spec.help) s.help = qs(*spec.help);
        auto* field = new kit::NumberField(s, spec.value, {}, body);
        // A field with no label is named by its unit: an empty label with unit % gives field-%.
        field->setObjectName(QStringLiteral("field-") + qs(spec.label.empty() ? spec.unit : spec.label));
        fields_[spec.field] = field;
        return field;
    };
    // made[...] on a field that is absent yields a null pointer, so fields() has to supply each
    // one placed in the grid below.
    std::map<InspectorField, kit::NumberField*> made;
    for (const auto& spec : initial.fields())
        made[spec.field] = makeField(spec);
    using F = InspectorField;
    grid->addWidget(rowLabel(QStringLiteral("Position"), body), 0, 0);
    grid->addWidget(made[F::x], 0, 1);
    grid->addWidget(made[F::y], 0, 2);
    grid->addWidget(rowLabel(QStringLiteral("Size"), body), 1, 0);
    grid->addWidget(made[F::width], 1, 1);
    grid->addWidget(made[F::height], 1, 2);
    grid->addWidget(rowLabel(QStringLiteral("Rotation"), body), 2, 0);
    grid->addWidget(made[F::rotation], 2, 1);
    auto* turns = new QHBoxLayout;
    turns->setSpacing(static_cast<int>(space.xs));
    auto* left = iconButton(body);
    left->setIcon(symbol(QStringLiteral("rotate.left"), "object-rotate-left-symbolic"));
    left->setToolTip(QStringLiteral("Rotate 90° counter-clockwise"));
    left->setAccessibleName(left->toolTip());
    auto* right = iconButton(body);
    right->setIcon(symbol(QStringLiteral("rotate.right"), "object-rotate-right-symbolic"));
    right->setToolTip(QStringLiteral("Rotate 90° clockwise"));
    right->setAccessibleName(right->toolTip());
    // Goes straight to the model without act, so it does not depend on the snapshot held here.
    connect(left, &QToolButton::clicked, this, [this] {
        model_.model().editLayouts("Rotate Counter-clockwise", std::nullopt,
                                   LayoutTransforms::rotatedCounterClockwise());
    });
    connect(right, &QToolButton::clicked, this, [this] {
        model_.model().editLayouts("Rotate Clockwise", std::nullopt, LayoutTransforms::rotatedClockwise());
    });
    turns->addWidget(left);
    turns->addWidget(right);
    turns->addStretch();
    grid->addLayout(turns, 2, 2);

    grid->addWidget(rowLabel(QStringLiteral("Bounds"), body), 3, 0);
    bounds_ = new QComboBox(body);
    bounds_->setFixedWidth(128);
    bounds_->setToolTip(
        QStringLiteral("How the source fills the layer box: Stretch, Fit (letterbox), Fill (crop "
                       "to fill) or None (native size)"));
    for (BoundsType mode : boundsOrder)
        bounds_->addItem(qs(std::string(displayName(mode))));
    // activated fires for the user's choice and not for setCurrentIndex, so show can set the index
    // without writing the mode back.
    connect(bounds_, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && index < static_cast<int>(boundsOrder.size()))
            model_.model().setBoundsMode(boundsOrder[static_cast<std::size_t>(index)]);
    });
    grid->addWidget(bounds_, 3, 1, 1, 2);

    grid->addWidget(rowLabel(QStringLiteral("Crop"), body), 4, 0);
    auto* crops = new QHBoxLayout;
    crops->setSpacing(static_cast<int>(space.s));
    for (F edge : {F::cropLeft, F::cropTop, F::cropRight, F::cropBottom})
        crops->addWidget(made[edge]);
    crops->addStretch();
    grid->addLayout(crops, 4, 1, 1, 2);

    // Puts a slider and the number field for the same value in one row, and hands the slider back
    // through the member pointer passed by reference. Sliders hold whole numbers, so the range is
    // in thousandths: a maximum of 500 stands for 0.5.
    auto sliderRow = [&](int row, const QString& title, QSlider*& slider, F field, int maximum) {
        grid->addWidget(rowLabel(title, body), row, 0);
        auto* line = new QHBoxLayout;
        line->setSpacing(static_cast<int>(space.xs));
        slider = new QSlider(Qt::Horizontal, body);
        slider->setFixedWidth(96);
        slider->setRange(0, maximum);
        line->addWidget(slider);
        line->addWidget(made[field]);
        line->addStretch();
        grid->addLayout(line, row, 1, 1, 2);
    };
    sliderRow(5, QStringLiteral("Opacity"), opacity_, F::opacity, 1000);
    sliderRow(6, QStringLiteral("Corners"), corners_, F::corners, 500);
    // Connected after setRange, so setting up the slider commits nothing. A slider at 250 commits
    // 250 / 1000.0 = 0.25; dividing by an integer would drop the fraction.
    connect(opacity_, &QSlider::valueChanged, this,
            [this](int v) { act([v](AppModel& m, const auto& s) { s.commitOpacity(m, v / 1000.0); }); });
    connect(corners_, &QSlider::valueChanged, this,
            [this](int v) { act([v](AppModel& m, const auto& s) { s.commitCorners(m, v / 1000.0); }); });
    // The unused fourth column takes the spare width, which keeps the controls together at the
    // left.
    grid->setColumnStretch(3, 1);
    stack->addLayout(grid);

    // Layout commands and placements.
    auto* commands = new QHBoxLayout;
    commands->setSpacing(static_cast<int>(space.xs));
    // title is the button's text, and label is the text handed to editLayouts with the edit. The
    // keys in the tooltips are words only; nothing is bound here.
    struct Command {
        const char* title;
        const char* tooltip;
        const char* label;
        LayoutTransform transform;
    };
    for (const Command& c :
         {Command{"Fit", "Fit to canvas (Ctrl+Alt+F)", "Fit to Canvas", LayoutTransforms::fittedToCanvas()},
          Command{"Stretch", "Stretch to canvas (Ctrl+Alt+S)", "Stretch to Canvas",
                  LayoutTransforms::stretchedToCanvas()},
          Command{"Centre", "Centre on canvas (Ctrl+Alt+C)", "Centre on Canvas",
                  LayoutTransforms::centredOnCanvas()},
          Command{"Reset", "Reset transform (Ctrl+Alt+0)", "Reset Transform",
                  LayoutTransforms::transformReset()}}) {
        auto* button = textButton(QString::fromUtf8(c.title), body);
        button->setToolTip(QString::fromUtf8(c.tooltip));
        // The label and transform are copied into the handler, because c refers to a temporary
        // list that is gone after the loop.
        connect(button, &QToolButton::clicked, this, [this, label = std::string(c.label), t = c.transform] {
            model_.model().editLayouts(label, std::nullopt, t);
        });
        commands->addWidget(button);
    }
    auto* divider = new QFrame(body);
    divider->setFrameShape(QFrame::VLine);
    divider->setFixedHeight(14);
    commands->addWidget(divider);
    struct Corner {
        ItemLayout::Corner corner;
        const char* title;
        const char* where;
    };
    for (const Corner& c : {Corner{ItemLayout::Corner::topLeft, "↖", "top left"},
                            Corner{ItemLayout::Corner::topRight, "↗", "top right"},
                            Corner{ItemLayout::Corner::bottomLeft, "↙", "bottom left"},
                            Corner{ItemLayout::Corner::bottomRight, "↘", "bottom right"}}) {
        auto* button = textButton(QString::fromUtf8(c.title), body);
        button->setToolTip(QStringLiteral("Picture-in-picture, ") + QString::fromUtf8(c.where));
        connect(button, &QToolButton::clicked, this, [this, corner = c.corner] {
            // The placement is worked out at the click from the current snapshot, so it follows
            // changes made since build.
            act([corner](AppModel& m, const auto& s) { s.applyPlacement(m, s.pip(corner)); });
        });
        commands->addWidget(button);
    }
    commands->addStretch();
    stack->addLayout(commands);
    // The canvas is part of the key, so moving to or from the vertical canvas rebuilds the panel,
    // and this row comes or goes with it.
    if (initial.canvas == CanvasID::vertical) {
        auto* halves = new QHBoxLayout;
        halves->setSpacing(static_cast<int>(space.xs));
        auto* top = textButton(QStringLiteral("Top half"), body);
        auto* bottom = textButton(QStringLiteral("Bottom half"), body);
        auto* copy = textButton(QStringLiteral("Copy from landscape"), body);
        connect(top, &QToolButton::clicked, this, [this] {
            act([](AppModel& m, const auto& s) { s.applyPlacement(m, ItemLayout::topHalf()); });
        });
        connect(bottom, &QToolButton::clicked, this, [this] {
            act([](AppModel& m, const auto& s) { s.applyPlacement(m, ItemLayout::bottomHalf()); });
        });
        connect(copy, &QToolButton::clicked, this,
                [this] { act([](AppModel& m, const auto& s) { m.copyLandscapeLayout(s.item.id); }); });
        halves->addWidget(top);
        halves->addWidget(bottom);
        halves->addWidget(copy);
        halves->addStretch();
        stack->addLayout(halves);
    }

    // Footer: the source's sheets and removal.
    auto* footer = new QHBoxLayout;
    footer->setSpacing(static_cast<int>(space.s));
    filters_ = new QPushButton(body);
    // Without a hook the button stays disabled. Its text comes from show.
    filters_->setEnabled(static_cast<bool>(hooks_.openFilters));
    connect(filters_, &QPushButton::clicked, this, [this] {
        if (state_ && hooks_.openFilters) hooks_.openFilters(state_->source.id);
    });
    auto* properties = new QPushButton(QStringLiteral("Properties…"), body);
    properties->setEnabled(static_cast<bool>(hooks_.openProperties));
    connect(properties, &QPushButton::clicked, this, [this] {
        if (state_ && hooks_.openProperties) hooks_.openProperties(state_->source.id);
    });
    auto* remove = new QPushButton(symbol(QStringLiteral("trash"), "user-trash-symbolic"),
                                   QStringLiteral("Remove"), body);
    remove->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::color(ThemeColor::error).name()));
    connect(remove, &QPushButton::clicked, this,
            [this] { act([](AppModel& m, const auto& s) { m.removeItems({s.item.id}); }); });
    footer->addWidget(filters_);
    footer->addWidget(properties);
    footer->addStretch();
    footer->addWidget(remove);
    stack->addLayout(footer);
    // Takes up spare height, so the rows stay together at the top.
    stack->addStretch(1);
}

void TransformInspector::show(const TransformInspectorState& state) {
    // A shared, constant copy: the field callbacks below keep it alive for as long as they need
    // it.
    state_ = std::make_shared<const TransformInspectorState>(state);
    name_->setText(qs(state.source.name));
    chip_->setVisible(state.inGroup);
    QString word = qs(state.orientationWord());
    orientation_->setText(word);
    orientation_->setToolTip(QStringLiteral("These numbers edit the ") + word.toLower() +
                             QStringLiteral(" layout; the other orientation keeps its own"));
    visibility_->setIcon(symbol(state.layout.visible ? QStringLiteral("eye") : QStringLiteral("eye.slash"),
                                state.layout.visible ? "view-reveal-symbolic" : "view-conceal-symbolic"));
    visibility_->setToolTip(qs(state.visibilityText()));
    visibility_->setAccessibleName(visibility_->toolTip());
    lock_->setIcon(symbol(state.item.locked ? QStringLiteral("lock.fill") : QStringLiteral("lock.open"),
                          state.item.locked ? "changes-prevent-symbolic" : "changes-allow-symbolic"));
    lock_->setToolTip(qs(state.lockText()));
    lock_->setAccessibleName(lock_->toolTip());
    section_->setText(qs(state.sectionTitle()));
    filters_->setText(qs(state.filtersTitle()));

    // Each field reports to the layer and canvas it was drawn for, with this redraw's values.
    auto captured = state_;
    for (const auto& spec : state.fields()) {
        // at throws if build made no such field, so fields() must list no new ones while layer and
        // canvas stay the same.
        kit::NumberField* field = fields_.at(spec.field);
        field->setRange(spec.range);
        field->setUnit(qs(spec.unit));
        field->setValue(spec.value);
        // Stays in place until the next show. That is how refresh can commit half-typed text after
        // the selection has moved: commitText runs while this callback still holds the old
        // snapshot, before the fields are deleted.
        field->setOnChange([this, captured, which = spec.field](double value) {
            captured->commitField(model_.model(), which, value);
        });
    }
    // A mode missing from boundsOrder would leave the previous choice standing.
    for (std::size_t i = 0; i < boundsOrder.size(); ++i)
        if (boundsOrder[i] == state.layout.fit) bounds_->setCurrentIndex(static_cast<int>(i));
    // setValue emits valueChanged, which would commit the rounded slider value: an opacity of
    // 0.3337 becomes lround(333.7) = 334, and 0.334 would overwrite the exact number. The blockers
    // hold to the end of the function.
    QSignalBlocker quietOpacity(opacity_), quietCorners(corners_);
    opacity_->setValue(static_cast<int>(std::lround(state.layout.opacity * 1000)));
    // The slider's range stops at 500, so a radius over 0.5 shows at its end.
    corners_->setValue(static_cast<int>(std::lround(state.layout.cornerRadius * 1000)));
}

} // namespace divezuz::editor
