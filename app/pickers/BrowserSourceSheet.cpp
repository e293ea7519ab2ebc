/*
 * Gathers the settings of a new browser source in a form and adds the source to the model on
 * confirm. state_ holds the form's values, and each control writes its own part of it. A change to
 * the address or the file also calls refresh(), which derives from state_ what is enabled, shown
 * and warned about. Size, frame rate and page audio have no say in whether a source can be added,
 * so they skip that step.
 */
#include "app/pickers/BrowserSourceSheet.h"

#include "app/kit/FilePanel.h"
#include "app/kit/NumberField.h"
#include "app/kit/Theme.h"
#include "app/live/QtText.h"
#include "app/model/AppModel.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

namespace divezuz::pickers {

using kit::Theme;

namespace {

constexpr int contentWidth = 380;
constexpr int fpsWidth = 90;

kit::NumberFieldSpec sizeSpec(const char* label, double low, double high) {
    kit::NumberFieldSpec spec;
    spec.label = QString::fromLatin1(label);
    spec.unit = QStringLiteral("px");
    spec.step = 1;
    spec.decimals = 0;
    spec.range = kit::NumberFieldRules::Range{low, high};
    spec.labelWidth = 14;
    spec.fieldWidth = 56;
    return spec;
}

} // namespace

BrowserSourceSheet::BrowserSourceSheet(AppModel& model, QWidget* parent)
    : PickerSheet(parent), model_(model) {
    setObjectName(QStringLiteral("browserSheet"));
    setWindowTitle(live::qs(browserSheetTitle));
    addTitle(live::qs(browserSheetTitle), true);
    addCaption(live::qs(browserSheetExplanation), "secondary", contentWidth);

    auto* address = new QWidget(this);
    address->setFixedWidth(contentWidth);
    auto* addressRow = new QHBoxLayout(address);
    addressRow->setContentsMargins(0, 0, 0, 0);
    url_ = new QLineEdit(live::qs(state_.url), address);
    url_->setObjectName(QStringLiteral("url"));
    url_->setPlaceholderText(live::qs(urlPlaceholder));
    // Connected after the starting text is in place. refresh() uses widgets created further down,
    // so it must not run before the constructor's last line.
    connect(url_, &QLineEdit::textChanged, this, [this](const QString& text) {
        state_.url = text.toStdString();
        refresh();
    });
    addressRow->addWidget(url_, 1);
    fileButton_ = new QPushButton(address);
    fileButton_->setObjectName(QStringLiteral("fileButton"));
    // In a dialog, Enter in the address field can press an auto-default button, which here would
    // open the file panel.
    fileButton_->setAutoDefault(false);
    connect(fileButton_, &QPushButton::clicked, this, &BrowserSourceSheet::chooseOrForgetFile);
    addressRow->addWidget(fileButton_);
    column()->addWidget(address);
    fileName_ = addCaption({}, "secondary", contentWidth);
    fileName_->setObjectName(QStringLiteral("fileName"));
    // refresh() never shows this together with the file name, as a chosen file leaves no address
    // problem to report.
    problem_ = addCaption({}, "warn", contentWidth);
    problem_->setObjectName(QStringLiteral("addressProblem"));

    auto* sizeRow = new QHBoxLayout;
    sizeRow->setSpacing(static_cast<int>(Theme::space().m + 0.5));
    width_ = new kit::NumberField(sizeSpec("W", minPageWidth, maxPageWidth), double(state_.width), {}, this);
    // Set after construction because the handler writes back through width_. The field then shows
    // what state_ holds: 800.7 becomes 800 in both.
    width_->setOnChange([this](double value) {
        state_.width = wholePixels(value);
        width_->setValue(double(state_.width));
    });
    height_ =
        new kit::NumberField(sizeSpec("H", minPageHeight, maxPageHeight), double(state_.height), {}, this);
    height_->setOnChange([this](double value) {
        state_.height = wholePixels(value);
        height_->setValue(double(state_.height));
    });
    fps_ = new QComboBox(this);
    fps_->setObjectName(QStringLiteral("fps"));
    // At least its usual width, and wider where this style's arrow and margins need it for "30 fps".
    fps_->setMinimumWidth(fpsWidth);
    fps_->setSizePolicy(QSizePolicy::Fixed, fps_->sizePolicy().verticalPolicy());
    for (std::int64_t rate : browserFrameRates)
        fps_->addItem(QStringLiteral("%1 fps").arg(rate), QVariant::fromValue<qlonglong>(rate));
    // A rate of 30 is found at index 2; one missing from browserFrameRates would give -1 and leave
    // the box blank.
    fps_->setCurrentIndex(fps_->findData(QVariant::fromValue<qlonglong>(state_.fps)));
    connect(fps_, &QComboBox::currentIndexChanged, this,
            [this] { state_.fps = fps_->currentData().toLongLong(); });
    sizeRow->addWidget(width_);
    sizeRow->addWidget(height_);
    sizeRow->addWidget(fps_);
    sizeRow->addStretch(1);
    column()->addLayout(sizeRow);

    pageAudio_ = new QCheckBox(live::qs(pageAudioTitle), this);
    pageAudio_->setChecked(state_.pageAudio);
    connect(pageAudio_, &QCheckBox::toggled, this, [this](bool on) { state_.pageAudio = on; });
    column()->addWidget(pageAudio_);

    add_ = addButtons(false);
    connect(add_, &QAbstractButton::clicked, this, &BrowserSourceSheet::addSource);
    refresh();
}

void BrowserSourceSheet::chooseOrForgetFile() {
    if (state_.file) {
        // The typed address was kept all along.
        state_.file.reset();
    } else {
        // The sheet can be destroyed while the panel is open; this pointer then turns null, and
        // state_ must not be touched.
        QPointer<BrowserSourceSheet> self(this);
        // chopped(1) removes the button title's ellipsis, which is one QString character but
        // several bytes in UTF-8, so it has to follow the conversion.
        auto chosen = kit::FilePanel::shared().chooseFile(this, live::qs(localFileTitle).chopped(1),
                                                          live::qs(htmlFilter));
        // Cancelled: whatever was chosen before stays. A sheet closed meanwhile has nothing to add to.
        if (!chosen || !self) return;
        // No sandbox here: the path is all the page needs.
        state_.file = FileRef(chosen->string());
    }
    refresh();
}

void BrowserSourceSheet::refresh() {
    const bool file = state_.file.has_value();
    // The field is disabled but not cleared, so its text is there again when the file is dropped.
    url_->setEnabled(!file);
    fileButton_->setText(live::qs(file ? useURLTitle : localFileTitle));
    fileName_->setText(file ? live::qs(state_.file->fileName()) : QString());
    fileName_->setVisible(file);
    const std::string problem = file ? std::string() : readTypedAddress(state_.url).problem;
    problem_->setText(live::qs(problem));
    problem_->setVisible(!problem.empty());
    add_->setEnabled(canAddBrowserSource(state_));
}

void BrowserSourceSheet::addSource() {
    // Checked again because a file named by a typed address may have gone, or become unreadable,
    // after refresh() last enabled the button.
    if (!canAddBrowserSource(state_)) return;
    answer(
        [this] {
            sidebar::NewSource source = browserSource(state_);
            // Only the descriptor is moved from; the two layouts are separate members and still
            // hold their values.
            model_.addSource(std::move(source.descriptor), source.landscape, source.vertical);
        },
        true);
}

} // namespace divezuz::pickers
