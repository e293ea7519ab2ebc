/*
 * Builds the controls for a text source and moves values both ways between them and the stored
 * style. A control's handler puts its change through setStyle(); refresh() reads the style again
 * and sets the widgets from it, so dependent rows follow the document and not the click. The
 * constructor builds the sections first, because refresh() uses their widgets unchecked. The text
 * editor is filled with its signals blocked, since its change signal would otherwise count as an
 * edit. The list of font styles is refilled only when the family changes.
 */
#include "app/props/TextProperties.h"

#include "app/kit/FilePanel.h"
#include "app/kit/Theme.h"
#include "app/props/HexColor.h"
#include "app/props/HexColorWell.h"
#include "app/props/PropertyNumberField.h"
#include "app/props/PropertyRow.h"
#include "app/props/PropertySection.h"
#include "app/props/SectionControls.h"
#include "app/props/SegmentedPicker.h"
#include "app/props/SourceEdit.h"
#include "app/props/TextBoxTicker.h"
#include "app/props/TextStyleRules.h"
#include "app/qt/QtAppModel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTextCursor>
#include <QVBoxLayout>

#include <algorithm>

namespace divezuz::props {

using kit::Theme;
using kit::ThemeColor;

namespace {

constexpr RGBAColor white{1, 1, 1, 1};
const QString textFilePrompt =
    QStringLiteral("Choose a text file. Divezuz shows its text and follows changes.");
const QString textFileFilter = QStringLiteral("Text files (*.txt *.text *.md *.csv *.log *.srt)");

constexpr PropertyNumberSpec fontSizeField{{6, 600}, 1, 0, 64};
constexpr PropertyNumberSpec lineSpacingField{{-100, 400}, 1, 0, 64};
constexpr PropertyNumberSpec wrapWidthField{{40, 8000}, 10, 0, 64};
constexpr PropertyNumberSpec outlineWidthField{{0, 60}, 1, 0, 64};
constexpr PropertyNumberSpec shadowOffsetField{{-200, 200}, 1, 0, 64};
constexpr PropertyNumberSpec shadowBlurField{{0, 100}, 1, 0, 64};
// Used twice: as the width stored when wrapping is switched on, and as the one refresh() puts in
// the field while none is stored, so the two agree.
constexpr double wrapWidthOnSwitch = 800;

void textColour(QWidget* w, ThemeColor token) {
    QPalette palette = w->palette();
    palette.setColor(QPalette::WindowText, Theme::color(token));
    w->setPalette(palette);
}

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

} // namespace

TextProperties::TextProperties(qt::QtAppModel& model, Uuid source, QWidget* parent)
    : SourceSection(model, source, parent) {
    addSection(textSection());
    addSection(fontSection());
    addSection(outlineSection());
    boxTicker_ = std::make_unique<TextBoxTicker>([this] { return style(); },
                                                 [this](const auto& change) { setStyle(change); });
    addSection(boxTicker_->boxSection());
    addSection(boxTicker_->tickerSection());
    refresh();
}

// Defined here, where TextBoxTicker is a complete type; the unique_ptr needs that to delete it.
TextProperties::~TextProperties() = default;

// Returns a copy, looked up anew on each call. Code that needs several fields should take one
// copy, as refresh() does, so that they belong together. For a removed source, null is passed on
// to shownStyle().
TextStyle TextProperties::style() const {
    return shownStyle(storedSource(model_.model(), source_));
}

// Handlers pass lambdas that capture locals by reference, so the change has to run before this
// returns and must not be stored.
void TextProperties::setStyle(const std::function<void(TextStyle&)>& change) {
    editStyle(model_.model(), source_, change);
}

PropertySection* TextProperties::textSection() {
    const auto& space = Theme::space();
    auto* section = new PropertySection(QStringLiteral("Text"));

    readFromFile_ = makeSwitch(QStringLiteral("textReadFromFile"));
    connect(readFromFile_, &QCheckBox::toggled, this, [this](bool on) {
        // Reading from a file needs a file first: with none stored, switching on asks for one
        // instead of setting the flag. A cancelled panel leaves the model as it was, so the
        // refresh is what brings the switch back to the stored state.
        if (on && !style().file) {
            chooseTextFile();
            refresh();
            return;
        }
        // A file chosen earlier stays stored while the switch is off, so switching on again needs
        // no panel.
        setStyle([&](TextStyle& s) { s.readFromFile = on; });
    });
    auto* choose = new QPushButton(QStringLiteral("Choose…"));
    choose->setObjectName(QStringLiteral("textChooseFile"));
    connect(choose, &QPushButton::clicked, this, &TextProperties::chooseTextFile);
    fileName_ = new QLabel;
    fileName_->setObjectName(QStringLiteral("textFileName"));
    fileName_->setMaximumWidth(140);
    section->add(new PropertyRow(QStringLiteral("Read from file"), {readFromFile_, choose, fileName_}));

    editor_ = new QPlainTextEdit;
    editor_->setObjectName(QStringLiteral("textEditor"));
    editor_->setFixedSize(312, 88);
    editor_->setFont(Theme::font(kit::ThemeFont::body));
    // The order of the arg() calls matters. The two colours fill %1 and %2 in one call, and each
    // later call fills the lowest number left: the radius %3, then the padding %4.
    editor_->setStyleSheet(QStringLiteral("QPlainTextEdit { background-color: %1; border: 1px solid %2; "
                                          "border-radius: %3px; padding: %4px; }")
                               .arg(Theme::color(ThemeColor::cardRaised).name(QColor::HexArgb),
                                    Theme::color(ThemeColor::hairline).name(QColor::HexArgb))
                               .arg(int(Theme::radius().s))
                               .arg(int(space.xs)));
    // Every change of the text is an edit; the model merges a quick run of them into one undo step.
    connect(editor_, &QPlainTextEdit::textChanged, this,
            [this] { setStyle([&](TextStyle& s) { s.text = editor_->toPlainText().toStdString(); }); });
    fileNote_ = PropertyRow::hint(QStringLiteral("Showing the file's text (checked every second)."));
    fileNote_->setObjectName(QStringLiteral("textFileNote"));
    auto* stack = new QWidget;
    auto* lines = new QVBoxLayout(stack);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(int(space.xs));
    lines->addWidget(editor_);
    lines->addWidget(fileNote_);
    section->add(new PropertyRow(QStringLiteral("Text"), {stack}, PropertyRow::Alignment::top));
    return section;
}

PropertySection* TextProperties::fontSection() {
    const auto& space = Theme::space();
    auto* section = new PropertySection(QStringLiteral("Font"));

    family_ = new QComboBox;
    family_->setObjectName(QStringLiteral("textFamily"));
    // The empty item data stands for no family: refresh() selects this entry by it.
    family_->addItem(qs(defaultFontEntry()), QString());
    {
        // Wide enough for the default entry whole; longer family names elide.
        QStyleOptionComboBox option;
        // The style adds the frame and arrow to the text size. If that comes to 150 the box is 184
        // wide; at 210 it is 210.
        option.initFrom(family_);
        const QFontMetrics metrics = family_->fontMetrics();
        const QSize text(metrics.horizontalAdvance(family_->itemText(0)), metrics.height());
        const int needed =
            family_->style()->sizeFromContents(QStyle::CT_ComboBox, &option, text, family_).width();
        family_->setFixedWidth(std::max(184, needed));
    }
    // The separator takes index 1, so the families start at index 2. The handler reads the item's
    // data and so does not depend on positions.
    family_->insertSeparator(1);
    for (const std::string& family : pickerFamilies())
        family_->addItem(qs(family), qs(family));
    // activated is emitted for a user's choice only, so selections made by refresh() write nothing
    // back.
    connect(family_, &QComboBox::activated, this, [this](int index) {
        std::string family = family_->itemData(index).toString().toStdString();
        std::optional<std::string> name = fontNameForFamily(style(), family);
        setStyle([&](TextStyle& s) { s.fontName = name; });
    });
    member_ = new QComboBox;
    member_->setObjectName(QStringLiteral("textMember"));
    member_->setFixedWidth(116);
    connect(member_, &QComboBox::activated, this, [this](int index) {
        QString name = member_->itemData(index).toString();
        setStyle([&](TextStyle& s) {
            // The default entry carries empty data and is stored as no font name at all, not as an
            // empty one.
            s.fontName = name.isEmpty() ? std::nullopt : std::optional<std::string>(name.toStdString());
        });
    });
    // The style on a row of its own: beside a family shown whole the two do not fit the sheet.
    section->add(new PropertyRow(QStringLiteral("Family"), {family_}));
    section->add(new PropertyRow(QStringLiteral("Style"), {member_}));

    size_ = makeNumberField(QStringLiteral("textSize"), fontSizeField,
                            [this](double v) { setStyle([&](TextStyle& s) { s.fontSize = v; }); });
    section->add(new PropertyRow(QStringLiteral("Size"), {size_, PropertyRow::hint(QStringLiteral("px"))}));

    colour_ = new HexColorWell(
        [this] { return std::optional<std::string>(style().colorHex); },
        [this](const std::string& hex) { setStyle([&](TextStyle& s) { s.colorHex = hex; }); }, white);
    colour_->setObjectName(QStringLiteral("textColour"));
    section->add(new PropertyRow(QStringLiteral("Colour"), {colour_}));

    alignment_ = new SegmentedPicker(
        {{QStringLiteral("Left"), QStringLiteral("text.alignleft")},
         {QStringLiteral("Centre"), QStringLiteral("text.aligncenter")},
         {QStringLiteral("Right"), QStringLiteral("text.alignright")}},
        132, [this](int index) {
            // The index counts the segments above, so their order has to match allTextAlignments.
            // refresh() casts the enum value straight to an index, so the enum has to run in that
            // order too.
            setStyle([&](TextStyle& s) { s.alignment = allTextAlignments[std::size_t(index)]; });
        });
    alignment_->setObjectName(QStringLiteral("textAlignment"));
    section->add(new PropertyRow(QStringLiteral("Alignment"), {alignment_}));

    lineSpacing_ = makeNumberField(QStringLiteral("textLineSpacing"), lineSpacingField, [this](double v) {
        // Zero is stored as no line spacing, and refresh() shows a missing one as 0, so typing 0
        // over 12 removes the value from the style.
        setStyle([&](TextStyle& s) { s.lineSpacing = v == 0 ? std::nullopt : std::optional<double>(v); });
    });
    section->add(new PropertyRow(QStringLiteral("Line spacing"),
                                 {lineSpacing_, PropertyRow::hint(QStringLiteral("px"))}));

    wrap_ = makeSwitch(QStringLiteral("textWrap"));
    connect(wrap_, &QCheckBox::toggled, this, [this](bool on) {
        // Switching off drops the width, so 1200 switched off and on again comes back as 800.
        setStyle([&](TextStyle& s) {
            s.wrapWidth = on ? std::optional<double>(wrapWidthOnSwitch) : std::nullopt;
        });
    });
    wrapWidth_ = makeNumberField(QStringLiteral("textWrapWidth"), wrapWidthField,
                                 [this](double v) { setStyle([&](TextStyle& s) { s.wrapWidth = v; }); });
    wrapWidthGroup_ = inLine({wrapWidth_, PropertyRow::hint(QStringLiteral("px wide"))}, int(space.xs));
    section->add(new PropertyRow(QStringLiteral("Wrap"), {wrap_, wrapWidthGroup_}));
    return section;
}

PropertySection* TextProperties::outlineSection() {
    auto* section = new PropertySection(QStringLiteral("Outline & shadow"));

    outlineWidth_ = makeNumberField(QStringLiteral("textOutlineWidth"), outlineWidthField, [this](double v) {
        setStyle([&](TextStyle& s) { s.outlineWidth = v == 0 ? std::nullopt : std::optional<double>(v); });
    });
    // The fallback colour is only shown; outlineHex stays unset until a colour is picked here.
    outlineColour_ = new HexColorWell(
        [this] { return std::optional<std::string>(style().outlineHex.value_or("#000000FF")); },
        [this](const std::string& hex) { setStyle([&](TextStyle& s) { s.outlineHex = hex; }); }, white);
    outlineColour_->setObjectName(QStringLiteral("textOutlineColour"));
    section->add(new PropertyRow(QStringLiteral("Outline"),
                                 {outlineWidth_, PropertyRow::hint(QStringLiteral("px")), outlineColour_}));

    shadow_ = makeSwitch(QStringLiteral("textShadow"));
    connect(shadow_, &QCheckBox::toggled, this, [this](bool on) {
        setStyle([&](TextStyle& s) {
            // value_or keeps a shadow that is already there. Switching off discards all its parts,
            // so the next switch on begins with the TextShadow defaults.
            s.shadow = on ? std::optional<TextShadow>(s.shadow.value_or(TextShadow{})) : std::nullopt;
        });
    });
    // A component written alone keeps the others of the shadow, or of the default one.
    auto shadowWith = [this](const std::function<void(TextShadow&)>& change) {
        setStyle([&](TextStyle& s) {
            // Works on a copy and stores it whole, which means that writing one part to a style
            // without a shadow also gives it a shadow.
            TextShadow shadow = s.shadow.value_or(TextShadow{});
            change(shadow);
            s.shadow = shadow;
        });
    };
    // The handlers outlive this function, so they hold shadowWith by value; a reference to the
    // local would dangle. All it captures itself is the section pointer.
    shadowColour_ = new HexColorWell(
        [this] {
            TextStyle s = style();
            return s.shadow ? std::optional<std::string>(s.shadow->colorHex) : std::nullopt;
        },
        [shadowWith](const std::string& hex) { shadowWith([&](TextShadow& t) { t.colorHex = hex; }); },
        white);
    shadowColour_->setObjectName(QStringLiteral("textShadowColour"));
    section->add(new PropertyRow(QStringLiteral("Shadow"), {shadow_, shadowColour_}));

    shadowX_ = makeNumberField(QStringLiteral("textShadowX"), shadowOffsetField,
                               [shadowWith](double v) { shadowWith([&](TextShadow& t) { t.offsetX = v; }); });
    shadowY_ = makeNumberField(QStringLiteral("textShadowY"), shadowOffsetField,
                               [shadowWith](double v) { shadowWith([&](TextShadow& t) { t.offsetY = v; }); });
    shadowOffsetRow_ =
        new PropertyRow(QStringLiteral("Shadow offset"), {PropertyRow::hint(QStringLiteral("X")), shadowX_,
                                                          PropertyRow::hint(QStringLiteral("Y")), shadowY_,
                                                          PropertyRow::hint(QStringLiteral("px"))});
    section->add(shadowOffsetRow_);
    shadowBlur_ = makeNumberField(QStringLiteral("textShadowBlur"), shadowBlurField,
                                  [shadowWith](double v) { shadowWith([&](TextShadow& t) { t.blur = v; }); });
    shadowBlurRow_ = new PropertyRow(QStringLiteral("Shadow blur"),
                                     {shadowBlur_, PropertyRow::hint(QStringLiteral("px"))});
    section->add(shadowBlurRow_);
    return section;
}

void TextProperties::chooseTextFile() {
    // The section may be rebuilt, or its sheet closed, while the panel is up; the file chosen is still
    // this source's.
    qt::QtAppModel& model = model_;
    const Uuid source = source_;
    std::optional<std::filesystem::path> path =
        kit::FilePanel::shared().chooseFile(this, textFilePrompt, textFileFilter);
    if (!path) return;
    // Goes through editSource() with the locals above, because setStyle() would read members after
    // the panel has closed. If the source was removed meanwhile, nothing is written.
    editSource(model.model(), source,
               [&](SourceDescriptor& s) { applyTextFile(s, FileRef(path->string())); });
}

// memberFamily_ is doubly optional: empty means the list was never filled, a held nullopt means it
// was filled for the default font. The first call thus fills it in either case, and later calls
// leave it alone while the family stays the same.
void TextProperties::refreshMembers(const std::optional<std::string>& family) {
    if (memberFamily_ && *memberFamily_ == family) return;
    memberFamily_ = family;
    // clear() and the first addItem() move the current index, and these are not choices of the
    // user.
    QSignalBlocker quiet(member_);
    member_->clear();
    if (!family) {
        member_->addItem(QStringLiteral("Bold"), QString());
        return;
    }
    for (const FontCatalog::Face& face : FontCatalog::members(*family))
        member_->addItem(qs(face.style), qs(face.postScript));
}

void TextProperties::refresh() {
    TextStyle s = style();
    bool usesFile = s.usesFile();

    showChecked(readFromFile_, s.readFromFile.value_or(false));
    fileName_->setVisible(s.file.has_value());
    if (s.file) {
        QString name = qs(s.file->fileName());
        fileName_->setText(fileName_->fontMetrics().elidedText(name, Qt::ElideMiddle, 140));
        fileName_->setToolTip(qs(s.file->path));
        textColour(fileName_, usesFile ? ThemeColor::text : ThemeColor::tertiary);
    }
    // After typing, the editor already holds the stored text and must not be refilled:
    // setPlainText() would clear its undo history and move the cursor.
    if (editor_->toPlainText().toStdString() != s.text) {
        // setPlainText() emits textChanged, whose handler would write the text back as another
        // edit.
        QSignalBlocker quiet(editor_);
        int cursor = editor_->textCursor().position();
        editor_->setPlainText(qs(s.text));
        QTextCursor at = editor_->textCursor();
        // A cursor at 12 in a text that shrinks to 5 characters lands at 5, as a position beyond
        // the end is refused.
        at.setPosition(std::min(cursor, int(editor_->toPlainText().size())));
        editor_->setTextCursor(at);
    }
    editor_->setEnabled(!usesFile);
    // Dimmed only while it shows no text of its own; an effect left on would cost every repaint.
    if (usesFile && !editor_->graphicsEffect()) {
        auto* dim = new QGraphicsOpacityEffect(editor_);
        dim->setOpacity(0.5);
        editor_->setGraphicsEffect(dim);
    } else if (!usesFile && editor_->graphicsEffect()) {
        // Passing null also deletes the effect, so the next dimming creates a new one.
        editor_->setGraphicsEffect(nullptr);
    }
    fileNote_->setVisible(usesFile);

    std::optional<std::string> family = currentFamily(s);
    showSelection(family_, family ? qs(*family) : QString());
    // Has to come before the selection in member_: the stored font name can only be found among
    // the styles of the current family.
    refreshMembers(family);
    member_->setEnabled(family.has_value());
    showSelection(member_, qs(s.fontName.value_or("")));
    if (!family) {
        // The one "Bold" entry stands for the default face; it shows even when a stored name matches nothing.
        QSignalBlocker quiet(member_);
        member_->setCurrentIndex(0);
    }
    showValue(size_, s.fontSize);
    colour_->refresh();
    alignment_->showChosen(int(s.alignment.value_or(TextAlignment::left)));
    showValue(lineSpacing_, s.lineSpacing.value_or(0));
    showChecked(wrap_, s.wrapWidth.has_value());
    wrapWidthGroup_->setVisible(s.wrapWidth.has_value());
    showValue(wrapWidth_, s.wrapWidth.value_or(wrapWidthOnSwitch));

    showValue(outlineWidth_, s.outlineWidth.value_or(0));
    outlineColour_->refresh();
    // No stored width and a width of 0 both count as no outline, which leaves the colour well
    // disabled.
    outlineColour_->setEnabled(s.outlineWidth.value_or(0) != 0);
    showChecked(shadow_, s.shadow.has_value());
    shadowColour_->setVisible(s.shadow.has_value());
    shadowColour_->refresh();
    shadowOffsetRow_->setVisible(s.shadow.has_value());
    shadowBlurRow_->setVisible(s.shadow.has_value());
    // The zeros only fill hidden rows; a new shadow brings its own values with the next refresh.
    showValue(shadowX_, s.shadow ? s.shadow->offsetX : 0);
    showValue(shadowY_, s.shadow ? s.shadow->offsetY : 0);
    showValue(shadowBlur_, s.shadow ? s.shadow->blur : 0);

    boxTicker_->refresh();
}

} // namespace divezuz::props
