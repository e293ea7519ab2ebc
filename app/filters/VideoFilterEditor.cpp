/*
 * Builds one row for each option, colour and parameter of the filter's kind, once, and from then
 * on only refreshes those widgets. A user's change leaves through edit_ as a function that alters
 * a FilterSpec; filter_ stays as it is until setFilter() brings the changed filter back and
 * display() shows it. Between the two steps the widgets are found by object name, which is the key
 * of the option, colour or parameter, so build() and display() must agree on names. While
 * display() writes, showing_ keeps the sliders from reporting their own movement as edits.
 */
#include "app/filters/VideoFilterEditor.h"

#include "app/filters/FilterIcons.h"
#include "app/filters/FilterListRules.h"
#include "app/filters/FilterSheetFrame.h"
#include "app/filters/VideoFilterRules.h"
#include "app/kit/NumberField.h"
#include "app/kit/Theme.h"
#include "app/props/HexColor.h"
#include "app/props/HexColorWell.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

namespace divezuz::filters {

using kit::Theme;
using kit::ThemeColor;
using kit::ThemeFont;

namespace {

// QSlider holds whole numbers, so each parameter's range is spread over this many positions: a
// range of 0 to 100 moves by 0.01 per position. positionOf() multiplies by it and the slider's
// handler divides by it.
constexpr int videoSliderSteps = 10'000;

// The size is passed along because a string_view need not end in a null character.
QString qs(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

QLabel* rowLabel(std::string_view text) {
    auto* label = new QLabel(qs(text));
    label->setFont(Theme::font(ThemeFont::body));
    // The labels' column is at least this wide and as wide as its longest label: none is cut short.
    label->setMinimumWidth(170);
    tint(label, ThemeColor::secondary);
    return label;
}

// The inverse of the mapping in slide(): in a range of -1 to 1, the value 0.5 lies at 0.75 of the
// span, position 7500. A value outside the range goes to the nearer end, and the smallest span of
// 1e-9 avoids a division by zero when both bounds are equal.
int positionOf(const FilterParameter& p, double value) {
    const double span = std::max(p.upperBound - p.lowerBound, 1e-9);
    return int(std::lround(std::clamp((value - p.lowerBound) / span, 0.0, 1.0) * videoSliderSteps));
}

} // namespace

// The filter is copied, and its kind decides here which rows the editor has for its whole life.
VideoFilterEditor::VideoFilterEditor(const FilterSpec& filter, Edit edit, std::function<void()> reset,
                                     std::function<void()> chooseFile, QWidget* parent)
    : QWidget(parent), filter_(filter), edit_(std::move(edit)), reset_(std::move(reset)),
      chooseFile_(std::move(chooseFile)) {
    setObjectName(QStringLiteral("videoFilterEditor"));
    build();
}

void VideoFilterEditor::build() {
    const auto& space = Theme::space();
    auto* column = new QVBoxLayout(this);
    const int l = int(space.l);
    column->setContentsMargins(l, l, l, l);
    column->setSpacing(int(space.m));

    auto* head = new QHBoxLayout;
    name_ = new QLabel;
    name_->setObjectName(QStringLiteral("editorName"));
    QFont headline = Theme::font(ThemeFont::headline);
    headline.setWeight(QFont::DemiBold);
    name_->setFont(headline);
    tint(name_, ThemeColor::text);
    kindName_ = new QLabel(qs(displayName(filter_.kind)));
    kindName_->setObjectName(QStringLiteral("editorKind"));
    QFont caption = Theme::font(ThemeFont::caption);
    caption.setWeight(QFont::DemiBold);
    kindName_->setFont(caption);
    tint(kindName_, ThemeColor::secondary);
    auto* reset = new QPushButton(QStringLiteral("Reset to Defaults"));
    reset->setObjectName(QStringLiteral("resetFilter"));
    // In a dialog, Qt lets Return press an auto-default button; without this, Return in a number
    // field could reset the filter.
    reset->setAutoDefault(false);
    connect(reset, &QPushButton::clicked, this, [this] { reset_(); });
    head->addWidget(name_);
    head->addWidget(kindName_);
    head->addStretch(1);
    head->addWidget(reset);
    column->addLayout(head);

    grid_ = new QGridLayout;
    grid_->setHorizontalSpacing(int(space.m));
    grid_->setVerticalSpacing(int(space.s));
    grid_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    int row = 0;
    const std::string id = filter_.id.uuidString();
    // Reads the name when an edit is made, not when the row is built, so a filter renamed in
    // between gets its new name in the label.
    auto changeLabel = [this] { return "Change " + filter_.name; };

    for (const FilterOption& option : options(filter_.kind)) {
        auto* picker = new QComboBox;
        picker->setObjectName(qs(option.key));
        picker->setFixedWidth(240);
        picker->setAccessibleName(qs(option.label));
        for (const auto& choice : option.choices)
            picker->addItem(qs(choice.label), qs(choice.value));
        // The handler runs long after this loop has ended, so it holds its own copy of the key.
        const std::string key(option.key);
        // activated comes only from the user's choice, not from setCurrentIndex(), so display()
        // can set the picker without causing an edit. Each pick goes out without a coalescing key.
        connect(picker, &QComboBox::activated, this, [this, picker, key, changeLabel](int index) {
            const std::string value = picker->itemData(index).toString().toStdString();
            edit_(changeLabel(), std::nullopt, [key, value](FilterSpec& f) { pickOption(f, key, value); });
        });
        grid_->addWidget(rowLabel(option.label), row, 0);
        grid_->addWidget(picker, row++, 1);
    }
    for (const FilterColorParameter& colour : colorParameters(filter_.kind)) {
        const std::string key(colour.key);
        // The well asks for its colour through this function, which reads filter_ at each call;
        // display() therefore only has to tell it to refresh. Changes of one well pass the same
        // filter id and colour key to settingKey(), so a run of them can coalesce.
        auto* well = new props::HexColorWell([this, key] { return std::optional(filter_.color(key)); },
                                             [this, key, changeLabel](const std::string& hex) {
                                                 edit_(changeLabel(), settingKey("", filter_.id, key),
                                                       [key, hex](FilterSpec& f) { pickColor(f, key, hex); });
                                             },
                                             RGBAColor{1, 1, 1, 1});
        well->setObjectName(qs(colour.key));
        grid_->addWidget(rowLabel(colour.label), row, 0);
        grid_->addWidget(well, row++, 1);
    }
    for (const FilterParameter& p : parameters(filter_.kind)) {
        const std::string key(p.key);
        grid_->addWidget(rowLabel(p.label), row, 0);
        if (p.kind == FilterParameter::Kind::toggle) {
            auto* toggle = new QCheckBox;
            toggle->setObjectName(qs(p.key));
            toggle->setAccessibleName(qs(p.label));
            // clicked, unlike toggled, is not emitted by setChecked(), so showing the filter
            // reports no edit. The flag is stored among the numbers as 1 or 0.
            connect(toggle, &QCheckBox::clicked, this, [this, key, changeLabel](bool on) {
                edit_(changeLabel(), std::nullopt, [key, on](FilterSpec& f) { f.params[key] = on ? 1 : 0; });
            });
            grid_->addWidget(toggle, row++, 1);
            continue;
        }
        auto* cell = new QWidget;
        // The cell carries the parameter's key; the slider and field inside have no names and are
        // found by their type within it.
        cell->setObjectName(qs(p.key));
        auto* line = new QHBoxLayout(cell);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(int(space.s));
        auto* slider = new QSlider(Qt::Horizontal);
        slider->setRange(0, videoSliderSteps);
        slider->setFixedWidth(180);
        slider->setAccessibleName(qs(p.label));
        // valueChanged also fires when display() calls setValue(). Without the showing_ test,
        // merely showing a filter would write back a value rounded to the slider's positions and
        // the parameter's step.
        connect(slider, &QSlider::valueChanged, this, [this, key](int position) {
            if (!showing_) slide(key, double(position) / videoSliderSteps);
        });
        kit::NumberFieldSpec spec;
        spec.unit = qs(p.unit);
        spec.step = p.step;
        spec.decimals = decimalsFor(p.step);
        spec.range = kit::NumberFieldRules::Range{p.lowerBound, p.upperBound};
        spec.labelWidth = 0;
        spec.fieldWidth = 58;
        spec.help = qs(p.label);
        // A value from the field is stored as it arrives, while the slider's goes through
        // snappedValue(). Both use the same settingKey() arguments, so they count as changes of
        // one setting.
        auto* field = new kit::NumberField(spec, filter_.value(key), [this, key, changeLabel](double value) {
            edit_(changeLabel(), settingKey("", filter_.id, key),
                  [key, value](FilterSpec& f) { f.params[key] = value; });
        });
        line->addWidget(slider);
        line->addWidget(field);
        grid_->addWidget(cell, row++, 1);
    }
    // For kinds without a file, file_, warning_ and warningRow_ stay null, which is why display()
    // tests them first.
    if (auto label = fileRowLabel(filter_.kind)) {
        auto* cell = new QWidget;
        auto* line = new QHBoxLayout(cell);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(int(space.s));
        file_ = new QLabel;
        file_->setObjectName(QStringLiteral("fileName"));
        file_->setMaximumWidth(220);
        auto* choose = new QPushButton(QStringLiteral("Choose…"));
        choose->setObjectName(QStringLiteral("chooseFile"));
        choose->setAutoDefault(false);
        connect(choose, &QPushButton::clicked, this, [this] { chooseFile_(); });
        line->addWidget(file_);
        line->addWidget(choose);
        line->addStretch(1);
        grid_->addWidget(rowLabel(*label), row, 0);
        grid_->addWidget(cell, row++, 1);

        warningRow_ = new QWidget;
        auto* warn = new QHBoxLayout(warningRow_);
        warn->setContentsMargins(0, 0, 0, 0);
        auto* icon = new QLabel;
        icon->setPixmap(filterSymbol(QStringLiteral("exclamationmark.triangle"),
                                     Theme::color(ThemeColor::warn), 14, devicePixelRatioF()));
        warning_ = new QLabel;
        warning_->setObjectName(QStringLiteral("fileWarning"));
        warning_->setFont(Theme::font(ThemeFont::caption));
        warning_->setWordWrap(true);
        warning_->setFixedWidth(360);
        tint(warning_, ThemeColor::warn);
        warn->addWidget(icon, 0, Qt::AlignTop);
        warn->addWidget(warning_);
        warn->addStretch(1);
        auto* spacer = new QWidget;
        spacer->setFixedSize(170, 1);
        grid_->addWidget(spacer, row, 0);
        grid_->addWidget(warningRow_, row++, 1);
    }
    // Until now the grid belonged to no widget, and neither did the widgets in its cells. Adding
    // it makes them children of this editor, which findChild() in display() relies on, so this
    // must come before the display() call below.
    column->addLayout(grid_);

    auto* help = new QLabel(qs(helpText(filter_.kind)));
    help->setObjectName(QStringLiteral("helpLine"));
    help->setFont(Theme::font(ThemeFont::caption));
    help->setWordWrap(true);
    tint(help, ThemeColor::tertiary);
    column->addWidget(help);
    column->addStretch(1);
    display(FilterFileStatus{});
}

// Turns a position from 0 to 1 into a value of the parameter: with a range of 0 to 1 and a step of
// 0.01, position 0.4237 gives 0.42. A key the filter's kind doesn't have is ignored.
void VideoFilterEditor::slide(std::string_view key, double position) {
    const FilterParameter* p = findParameter(filter_.kind, key);
    if (!p) return;
    const double value = snappedValue(p->lowerBound + position * (p->upperBound - p->lowerBound), p->step);
    const std::string k(key);
    edit_("Change " + filter_.name, settingKey("", filter_.id, k),
          [k, value](FilterSpec& f) { f.params[k] = value; });
}

// Expects a filter of the same kind as the one the editor was built with: the rows are not
// rebuilt, only filled again.
void VideoFilterEditor::setFilter(const FilterSpec& filter, const FilterFileStatus& status) {
    filter_ = filter;
    display(status);
}

void VideoFilterEditor::display(const FilterFileStatus& status) {
    showing_ = true;
    name_->setText(QString::fromStdString(filter_.name));
    // A filter still named after its kind would show the same words twice.
    kindName_->setVisible(filter_.name != displayName(filter_.kind));
    // For a stored value that is not among the choices, findData() gives -1 and the picker shows
    // no selection.
    for (const FilterOption& option : options(filter_.kind))
        if (auto* picker = findChild<QComboBox*>(qs(option.key)))
            picker->setCurrentIndex(picker->findData(QString::fromStdString(filter_.option(option.key))));
    for (const FilterColorParameter& colour : colorParameters(filter_.kind))
        if (auto* well = findChild<props::HexColorWell*>(qs(colour.key))) well->refresh();
    for (const FilterParameter& p : parameters(filter_.kind)) {
        if (p.kind == FilterParameter::Kind::toggle) {
            if (auto* toggle = findChild<QCheckBox*>(qs(p.key))) toggle->setChecked(filter_.flag(p.key));
            continue;
        }
        QWidget* cell = findChild<QWidget*>(qs(p.key));
        if (!cell) continue;
        // A slider the user holds stays under the pointer.
        if (auto* slider = cell->findChild<QSlider*>(); slider && !slider->isSliderDown())
            slider->setValue(positionOf(p, filter_.value(p.key)));
        if (auto* field = cell->findChild<kit::NumberField*>()) field->setValue(filter_.value(p.key));
    }
    if (file_) {
        const QString text = QString::fromStdString(fileText(filter_));
        // Shortened in the middle, the name keeps its beginning and its extension; 220 is the
        // label's maximum width, and the tooltip has the full name.
        file_->setText(file_->fontMetrics().elidedText(text, Qt::ElideMiddle, 220));
        file_->setToolTip(filter_.file ? text : QString());
        tint(file_, filter_.file ? ThemeColor::text : ThemeColor::tertiary);
    }
    if (warningRow_) {
        // A failed status counts only while the filter has a file, so a status left from a removed
        // file shows no warning.
        const bool failed = filter_.file && status.kind == FilterFileStatus::Kind::failed;
        warning_->setText(failed ? QString::fromStdString(status.message) : QString());
        warningRow_->setVisible(failed);
    }
    // Every path through this method must reach this line: while showing_ is true, the user's
    // slider moves are dropped.
    showing_ = false;
}

} // namespace divezuz::filters
