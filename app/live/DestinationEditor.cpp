#include "app/live/DestinationEditor.h"

#include "app/kit/BrandIcon.h"
#include "app/kit/Icons.h"
#include "app/kit/KitButton.h"
#include "app/kit/Theme.h"
#include "app/live/FitLine.h"
#include "app/live/QtText.h"
#include "app/live/SymbolView.h"
#include "app/model/AppModel.h"
#include "app/qt/QtAppModel.h"

#include "rtmp/RTMPEndpoint.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace divezuz::live {

using kit::Theme;
using kit::ThemeColor;
using kit::ThemeFont;

namespace {

QLabel* wrapped(const QString& text, ThemeFont font, const QString& role, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(Theme::font(font));
    label->setProperty("role", role);
    label->setWordWrap(true);
    return label;
}

QWidget* symbolRow(const QString& symbol, ThemeColor tint, QLabel* label, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* box = new QHBoxLayout(row);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(static_cast<int>(Theme::space().xs));
    box->addWidget(new SymbolView(symbol, tint, 14, row), 0, Qt::AlignTop);
    label->setParent(row);
    box->addWidget(label, 1);
    return row;
}

} // namespace

DestinationEditor::DestinationEditor(qt::QtAppModel& model, Destination destination, QWidget* parent)
    : QDialog(parent), model_(model), working_(std::move(destination)) {
    setObjectName(QStringLiteral("destinationEditor"));
    setWindowTitle(qs(working_.spec().displayName));
    setWindowModality(Qt::WindowModal);
    setFixedSize(620, 580);
    const kit::SpaceTokens& space = Theme::space();
    int xl = static_cast<int>(space.xl);
    const PlatformSpec& spec = working_.spec();

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(xl, xl, xl, 0);
    header->setSpacing(static_cast<int>(space.m));
    header->addWidget(new kit::BrandIcon(working_.platform, 40, this), 0, Qt::AlignTop);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(static_cast<int>(space.xs));
    auto* title = new QLabel(qs(spec.displayName), this);
    title->setFont(Theme::font(ThemeFont::title));
    titles->addWidget(title);
    landscapeFit_ = new FitLine(true, this);
    portraitFit_ = new FitLine(true, this);
    landscapeFit_->setFit(spec.landscape, CanvasID::landscape);
    portraitFit_->setFit(spec.portrait, CanvasID::vertical);
    titles->addWidget(landscapeFit_);
    titles->addWidget(portraitFit_);
    header->addLayout(titles, 1);
    stack->addLayout(header);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    auto* body = new QWidget;
    body->setAutoFillBackground(false);
    auto* bodyStack = new QVBoxLayout(body);
    bodyStack->setContentsMargins(xl, static_cast<int>(space.l), xl, static_cast<int>(space.l));
    bodyStack->setSpacing(static_cast<int>(space.m));
    auto* form = new QFormLayout;
    form->setVerticalSpacing(static_cast<int>(space.s));
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);

    name_ = new QLineEdit(qs(working_.name), body);
    connect(name_, &QLineEdit::textChanged, this,
            [this](const QString& text) { working_.name = text.toStdString(); });
    form->addRow(QStringLiteral("Name"), name_);

    server_ = new QLineEdit(qs(working_.serverURL), body);
    server_->setPlaceholderText(qs(spec.serverPlaceholder));
    server_->setAccessibleName(QStringLiteral("Server URL"));
    connect(server_, &QLineEdit::textChanged, this, [this](const QString& text) {
        working_.serverURL = text.toStdString();
        fieldsChanged(text);
    });
    form->addRow(QStringLiteral("Server URL"), server_);

    auto* keyRow = new QHBoxLayout;
    key_ = new QLineEdit(body);
    key_->setPlaceholderText(qs(spec.keyHint));
    key_->setAccessibleName(QStringLiteral("Stream key"));
    key_->setEchoMode(QLineEdit::Password);
    connect(key_, &QLineEdit::textChanged, this, [this](const QString& text) { fieldsChanged(text); });
    reveal_ = new QToolButton(body);
    reveal_->setAutoRaise(true);
    reveal_->setToolTip(QStringLiteral("Show or hide the key"));
    connect(reveal_, &QToolButton::clicked, this, [this] {
        revealKey_ = !revealKey_;
        refresh();
    });
    keyRow->addWidget(key_, 1);
    keyRow->addWidget(reveal_);
    form->addRow(QStringLiteral("Stream key"), keyRow);
    keyNote_ = wrapped(qs(unsavedKeyText), ThemeFont::caption, QStringLiteral("warn"), body);
    keyNote_->setObjectName(QStringLiteral("unsavedKey"));
    form->addRow(QString(), keyNote_);

    if (std::ranges::find(spec.codecs, VideoCodec::hevc) != spec.codecs.end()) {
        codec_ = new QComboBox(body);
        codec_->addItem(QStringLiteral("H.264 (most compatible)"), static_cast<int>(VideoCodec::h264));
        codec_->addItem(QStringLiteral("HEVC (Enhanced RTMP)"), static_cast<int>(VideoCodec::hevc));
        codec_->setCurrentIndex(codec_->findData(static_cast<int>(working_.codec)));
        connect(codec_, &QComboBox::currentIndexChanged, this,
                [this] { working_.codec = static_cast<VideoCodec>(codec_->currentData().toInt()); });
        form->addRow(QStringLiteral("Codec"), codec_);
    }

    track_ = new QComboBox(body);
    for (int track = 1; track <= 6; ++track) {
        track_->addItem(qs(audioTrackTitle(track)), track);
    }
    track_->setCurrentIndex(track_->findData(working_.audioTrack));
    track_->setToolTip(QStringLiteral("Which mixer track this destination gets, e.g. a music-free track for "
                                      "Twitch VODs"));
    connect(track_, &QComboBox::currentIndexChanged, this,
            [this] { working_.audioTrack = track_->currentData().toInt(); });
    form->addRow(QStringLiteral("Audio track"), track_);

    bitrate_ = new QComboBox(body);
    for (int kbps : audioBitrateChoices) {
        bitrate_->addItem(qs(audioBitrateTitle(kbps, model_.model().settings().encoding.audioKbps)), kbps);
    }
    bitrate_->setCurrentIndex(bitrate_->findData(working_.audioKbps.value_or(0)));
    connect(bitrate_, &QComboBox::currentIndexChanged, this, [this] {
        int kbps = bitrate_->currentData().toInt();
        working_.audioKbps = kbps == 0 ? std::nullopt : std::optional<int>(kbps);
    });
    form->addRow(QStringLiteral("Audio bitrate"), bitrate_);

    enabled_ = new QCheckBox(QStringLiteral("Enabled"), body);
    enabled_->setChecked(working_.enabled);
    connect(enabled_, &QCheckBox::toggled, this, [this](bool on) { working_.enabled = on; });
    form->addRow(QString(), enabled_);
    bodyStack->addLayout(form);

    auto* help = new QVBoxLayout;
    help->setSpacing(static_cast<int>(space.s));
    help->addWidget(wrapped(qs(spec.keyHelp), ThemeFont::body, QStringLiteral("secondary"), body));
    if (spec.producerURL && isOpenableLink(*spec.producerURL)) {
        auto* link =
            new QPushButton(QStringLiteral("Open %1 in the browser").arg(qs(spec.displayName)), body);
        link->setProperty("role", QStringLiteral("link"));
        link->setFlat(true);
        link->setCursor(Qt::PointingHandCursor);
        QUrl url(qs(*spec.producerURL));
        connect(link, &QPushButton::clicked, this, [url] { QDesktopServices::openUrl(url); });
        help->addWidget(link, 0, Qt::AlignLeft);
    }
    if (spec.sessionKeys) {
        help->addWidget(symbolRow(QStringLiteral("clock.arrow.circlepath"), ThemeColor::warn,
                                  wrapped(QStringLiteral("This platform issues a new key every session."),
                                          ThemeFont::caption, QStringLiteral("warn"), nullptr),
                                  body));
    }
    bodyStack->addLayout(help);

    problems_ = new QWidget(body);
    problemRows_ = new QVBoxLayout(problems_);
    problemRows_->setContentsMargins(0, 0, 0, 0);
    problemRows_->setSpacing(static_cast<int>(space.s));
    bodyStack->addWidget(problems_);
    result_ = wrapped(QString(), ThemeFont::caption, QStringLiteral("secondary"), body);
    result_->setObjectName(QStringLiteral("testResult"));
    bodyStack->addWidget(result_);
    bodyStack->addStretch();
    scroll->setWidget(body);
    stack->addWidget(scroll, 1);

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(xl, xl, xl, xl);
    footer->setSpacing(static_cast<int>(space.s));
    delete_ = new QPushButton(QStringLiteral("Delete"), this);
    delete_->setAutoDefault(false);
    connect(delete_, &QPushButton::clicked, this, &DestinationEditor::remove);
    test_ = new QPushButton(this);
    test_->setAutoDefault(false);
    connect(test_, &QPushButton::clicked, this, &DestinationEditor::testConnection);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancel_->setAutoDefault(false);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    save_ = new kit::PrimaryButton(QStringLiteral("Save"), ThemeColor::accentFill, ThemeColor::onAccent,
                                   false, this);
    connect(save_, &QAbstractButton::clicked, this, &DestinationEditor::save);
    footer->addWidget(delete_);
    footer->addStretch();
    footer->addWidget(test_);
    footer->addWidget(cancel_);
    footer->addWidget(save_);
    stack->addLayout(footer);

    // Save is the default action; the kit's button is no push button, so Return is routed here.
    auto* saveKey = new QAction(this);
    saveKey->setShortcuts({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
    connect(saveKey, &QAction::triggered, this, [this] {
        if (save_->isEnabled()) {
            save();
        }
    });
    addAction(saveKey);

    connect(&model_, &qt::QtAppModel::changed, this, &DestinationEditor::refresh);
    refresh();
}

void DestinationEditor::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!prepared_) {
        prepared_ = true;
        prepare();
    }
}

void DestinationEditor::prepare() {
    AppModel& m = model_.model();
    loadedKey_ = qs(m.keyStore().key(working_.id).value_or(""));
    key_->setText(loadedKey_);
    auto focus = focusFor(working_.setupStep(key_->text().toStdString(), m.queue().wallNow()));
    if (focus == EditorField::key) {
        key_->setFocus();
    } else if (focus == EditorField::server) {
        server_->setFocus();
    }
    refresh();
}

void DestinationEditor::fieldsChanged(const QString& text) {
    KeyFields fields{working_.serverURL, key_->text().toStdString()};
    KeyFields settled = applyPaste(text.toStdString(), fields, working_.platform);
    if (!(settled == fields)) {
        working_.serverURL = settled.serverURL;
        QSignalBlocker quietServer(server_);
        QSignalBlocker quietKey(key_);
        server_->setText(qs(settled.serverURL));
        key_->setText(qs(settled.key));
    }
    refresh();
}

void DestinationEditor::refresh() {
    AppModel& m = model_.model();
    bool live = m.isLive();
    bool streamerMode = m.settings().streamerMode;
    server_->setEnabled(!live);
    key_->setEnabled(!live);
    key_->setEchoMode(revealKey_ && !streamerMode ? QLineEdit::Normal : QLineEdit::Password);
    reveal_->setEnabled(!live && !streamerMode);
    reveal_->setIcon(
        QIcon(kit::Icons::pixmap(revealKey_ ? QStringLiteral("eye.slash") : QStringLiteral("eye"),
                                 Theme::color(ThemeColor::text), 16, devicePixelRatioF())));
    reveal_->setAccessibleName(revealKey_ ? QStringLiteral("Hide stream key")
                                          : QStringLiteral("Show stream key"));
    if (awaitingKeyring_ && !m.streamKeyPending(working_.id)) {
        awaitingKeyring_ = false;
        if (!m.streamKeyUnsaved(working_.id)) {
            accept();
            return;
        }
    }
    // A key the keyring handed over after the sheet opened fills the field while nobody has typed in it.
    if (prepared_ && loadedKey_.isEmpty() && key_->text().isEmpty())
        if (auto stored = m.keyStore().key(working_.id); stored && !stored->empty()) {
            loadedKey_ = qs(*stored);
            QSignalBlocker quiet(key_);
            key_->setText(loadedKey_);
        }
    save_->setEnabled(!live && !awaitingKeyring_);
    delete_->setEnabled(!live);
    test_->setText(testing_ ? QStringLiteral("Testing\u2026") : QStringLiteral("Test connection"));
    test_->setEnabled(!testing_);

    QString key = key_->text();
    keyNote_->setVisible(m.streamKeyUnsaved(working_.id) &&
                         key.toStdString() == m.keyStore().key(working_.id).value_or(""));
    std::vector<std::string> problems =
        working_.problems(key.isEmpty() ? std::nullopt : std::optional<std::string>(key.toStdString()));
    while (QLayoutItem* item = problemRows_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const std::string& problem : problems) {
        ProblemRow row = problemRow(problem);
        auto* text = wrapped(qs(row.text), ThemeFont::body,
                             row.nextStep ? QStringLiteral("accent") : QString(), nullptr);
        text->setObjectName(QStringLiteral("problem"));
        problemRows_->addWidget(symbolRow(
            row.nextStep ? QStringLiteral("arrow.up.circle") : QStringLiteral("exclamationmark.triangle"),
            row.nextStep ? ThemeColor::accent : ThemeColor::warn, text, problems_));
    }
    problems_->setVisible(!problems.empty());
    result_->setVisible(testResult_.has_value());
    result_->setText(testResult_.value_or(QString()));
}

QStringList DestinationEditor::problemTexts() const {
    QStringList texts;
    for (QLabel* label : problems_->findChildren<QLabel*>(QStringLiteral("problem"))) {
        texts << label->text();
    }
    return texts;
}

QString DestinationEditor::testResult() const {
    return testResult_.value_or(QString());
}

void DestinationEditor::testConnection() {
    auto endpoint = RTMPEndpoint::parse(working_.serverURL, "probe");
    if (!endpoint) {
        testResult_ = QString::fromUtf8(invalidServerText.data(), static_cast<int>(invalidServerText.size()));
        refresh();
        return;
    }
    testing_ = true;
    refresh();
    // The probe runs on when the sheet closes; its answer then finds no sheet and is dropped.
    QPointer<DestinationEditor> self(this);
    std::string host = endpoint->host;
    bool secure = endpoint->secure;
    const bool untrusted = untrustedLoopbackServer(working_.serverURL, model_.model().settings());
    model_.model().probeServer(host, endpoint->port, secure,
                               [self, host, secure, untrusted](IngestProbeResult result) {
                                   if (!self) {
                                       return;
                                   }
                                   self->testing_ = false;
                                   self->testResult_ = qs(testResultText(host, result, secure, untrusted));
                                   self->refresh();
                               });
}

void DestinationEditor::save() {
    AppModel& m = model_.model();
    m.updateDestination(working_);
    std::string stored = m.keyStore().key(working_.id).value_or("");
    std::string key = key_->text().toStdString();
    // Only a key typed or pasted here is written: a field left empty because the keyring had not
    // handed the key over yet must not remove it.
    if (key != loadedKey_.toStdString() && key != stored) {
        m.setStreamKey(key, working_.id);
        // A key the keyring refuses is said here: the editor waits for the keyring's answer (the
        // window goes on meanwhile) and stays when it is a refusal, until saved again.
        awaitingKeyring_ = m.streamKeyPending(working_.id);
        if (awaitingKeyring_ || m.streamKeyUnsaved(working_.id)) {
            loadedKey_ = key_->text();
            refresh();
            return;
        }
    }
    accept();
}

void DestinationEditor::remove() {
    model_.model().removeDestination(working_.id);
    accept();
}

} // namespace divezuz::live
