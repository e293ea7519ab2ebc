/*
 * Builds the settings page for the renderer and the developer tools and keeps it in step with the
 * model. Handlers write to the model, the defaults store or the page's own busy_ and status_, and
 * refresh then brings the controls up to date, called directly or through a model signal. The slow
 * path is fetching test servers: the page marks itself busy, a worker thread runs the fetch, and
 * the result is posted back to the model's thread. There the destinations are added first, and the
 * page is updated only if it still exists.
 */
#include "app/settings/AdvancedSettingsTab.h"

#include "app/model/AppModel.h"
#include "app/qt/QtAppModel.h"
#include "app/settings/SettingsTexts.h"
#include "platform/foundation/UserDefaults.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

namespace divezuz::settings {

using kit::Theme;
using kit::ThemeFont;

namespace {
// The checkbox handler writes under this key and refresh reads it. Changing the text would leave a
// stored choice unread, and the tools would be hidden until switched on again.
constexpr std::string_view developerToolsKey = "RurezovDeveloperTools";
}

AdvancedSettingsTab::AdvancedSettingsTab(const SettingsContext& context, QWidget* parent)
    : SettingsForm(parent), context_(context) {
    setObjectName(QStringLiteral("advancedSettings"));
    section(QStringLiteral("Rendering"));
    renderer_ = makePicker({{QStringLiteral("Automatic"), QStringLiteral("automatic")},
                            {QStringLiteral("CPU"), QStringLiteral("cpu")},
                            {QStringLiteral("GPU"), QStringLiteral("gpu")}});
    renderer_->setObjectName(QStringLiteral("renderer"));
    row(QStringLiteral("Renderer"), renderer_);
    // activated fires only when the user picks an entry, unlike currentIndexChanged, so a
    // selection set by code does not come back here as a settings write.
    connect(renderer_, &QComboBox::activated, this, [this](int index) {
        auto choice = rendererPreferenceFromString(renderer_->itemData(index).toString().toStdString());
        // Item data that names no known renderer leaves the settings untouched.
        if (!choice) return;
        // Automatic is the default and is not written down.
        context_.model->model().updateSettings([&](Settings& s) {
            s.renderer = *choice == RendererPreference::automatic ? std::nullopt : choice;
        });
    });
    note(QStringLiteral("Automatic draws on the graphics card, or on the CPU where there is none or only "
                        "software OpenGL. Applies from the next start; Stats shows what draws now."));

    section();
    developer_ = new QCheckBox(QStringLiteral("Show developer tools"));
    wide(developer_);
    // With no defaults store nothing is saved and refresh reads false, so the test servers section
    // stays hidden whatever was clicked.
    connect(developer_, &QCheckBox::toggled, this, [this](bool on) {
        if (context_.defaults) (void)context_.defaults->setBool(developerToolsKey, on);
        refresh();
    });
    note(QStringLiteral("Tools for rehearsing a show without going public. Off by default."));

    // The section's handle is kept so that refresh can show or hide it with the developer switch.
    serversSection_ = section(QStringLiteral("Test servers"));
    servers_ = new QWidget;
    servers_->setObjectName(QStringLiteral("testServers"));
    auto* column = new QVBoxLayout(servers_);
    column->setContentsMargins(0, 0, 0, 0);
    auto* about = new QLabel(QStringLiteral(
        "Local servers on this computer, one per platform, that check what each platform checks "
        "(orientation, "
        "size, frame rate, bitrate against its limit, keyframes, codec) and show it all on a status page. "
        "Nothing leaves the computer."));
    about->setWordWrap(true);
    about->setFont(Theme::font(ThemeFont::body));
    setLabelRole(about, QStringLiteral("secondary"));
    column->addWidget(about);
    auto* buttons = new QHBoxLayout;
    add_ = new QPushButton;
    statusPage_ = new QPushButton(QStringLiteral("Open Status Page"));
    buttons->addWidget(add_);
    buttons->addWidget(statusPage_);
    buttons->addStretch(1);
    column->addLayout(buttons);
    connect(add_, &QPushButton::clicked, this, &AdvancedSettingsTab::addTestDestinations);
    connect(statusPage_, &QPushButton::clicked, this, [this] {
        // The servers take a free port each time they start: the page is wherever they say it is now.
        const auto port = TestServers::statusPort();
        // Port 0 means the servers are not running. The failure text goes into status_ and appears
        // in the label under the buttons instead of a page being opened.
        if (port == 0) {
            status_ = TestServerFailure::notRunning().description();
            refresh();
            return;
        }
        context_.openUrl(QUrl(QString::fromStdString(TestServers::statusURL(port))));
    });
    countRow_ = new QWidget;
    auto* countLine = new QHBoxLayout(countRow_);
    countLine->setContentsMargins(0, 0, 0, 0);
    countLine->addWidget(new QLabel(QStringLiteral("Test destinations")));
    countLine->addStretch(1);
    count_ = new QLabel;
    count_->setFont(Theme::font(ThemeFont::stat));
    countLine->addWidget(count_);
    column->addWidget(countRow_);
    remove_ = new QPushButton(QStringLiteral("Remove Test Destinations"));
    remove_->setObjectName(QStringLiteral("destructive"));
    column->addWidget(remove_, 0, Qt::AlignLeft);
    connect(remove_, &QPushButton::clicked, this, [this] {
        context_.model->model().removeTestDestinations();
        // An earlier message, such as the one about destinations being ready, would no longer be
        // true after the removal.
        status_.reset();
        refresh();
    });
    statusLabel_ = new QLabel;
    statusLabel_->setWordWrap(true);
    statusLabel_->setFont(Theme::font(ThemeFont::caption));
    setLabelRole(statusLabel_, QStringLiteral("secondary"));
    column->addWidget(statusLabel_);
    auto* serversNote = new QLabel(QString::fromStdString(testServersNote()));
    serversNote->setWordWrap(true);
    serversNote->setFont(Theme::font(ThemeFont::caption));
    setLabelRole(serversNote, QStringLiteral("secondary"));
    column->addWidget(serversNote);
    wide(servers_);
    finish();

    // Each signal covers something refresh reads: settings hold the renderer, destinations give
    // the count and the Remove button, and the session decides whether adding and removing are
    // allowed.
    connect(context_.model, &qt::QtAppModel::settingsChanged, this, &AdvancedSettingsTab::refresh);
    connect(context_.model, &qt::QtAppModel::destinationsChanged, this, &AdvancedSettingsTab::refresh);
    connect(context_.model, &qt::QtAppModel::sessionChanged, this, &AdvancedSettingsTab::refresh);
    // The first call fills in what construction left open, such as the text of the Add button and
    // the count.
    refresh();
}

// busy_ lets one fetch run at a time. It is set before the refresh, so the button is disabled and
// shows its waiting text before the worker starts, and it is cleared when the result arrives,
// whether that is a success or a failure.
void AdvancedSettingsTab::addTestDestinations() {
    if (busy_) return;
    busy_ = true;
    refresh();
    QPointer<AdvancedSettingsTab> self(this);
    // Copied out here because the worker must not reach into the page's context_, as the page may
    // be destroyed during the fetch.
    auto fetch = context_.fetchTestServers;
    auto* model = context_.model;
    // The fetch blocks for up to three seconds; its result comes back to the main thread, and to this page
    // only while the page still exists.
    QThread* worker = QThread::create([self, fetch, model] {
        auto result = fetch();
        // The call is bound to the model, not to the page, so servers that were found are still
        // added when the page has been closed in the meantime.
        QMetaObject::invokeMethod(model, [self, model, result = std::move(result)] {
            std::string status;
            if (result) {
                // Each server gets a fresh random identifier, so fetching the same server twice
                // gives two different ones.
                std::vector<TestServer> servers;
                for (const auto& s : result->servers)
                    servers.push_back(TestServer{Uuid::random(), s.name, s.url, s.key, s.platform});
                int count = model->model().addTestDestinations(servers, result->certificateDER);
                status = testDestinationsReadyText(count);
            } else {
                status = result.error().description();
            }
            // From here on only the page's own state is touched. The check runs on the main
            // thread, where widgets are destroyed, so the page cannot vanish between the test and
            // its use.
            if (!self) return;
            self->status_ = status;
            self->busy_ = false;
            self->refresh();
            // Comes last, so listeners find busy_ cleared and the controls already updated.
            emit self->fetchFinished();
        });
    });
    // The thread object has no parent, so it deletes itself once its work is finished.
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

// Takes everything from the model, the defaults store, busy_ and status_, so it can be called at
// any moment and repeatedly on the main thread.
void AdvancedSettingsTab::refresh() {
    AppModel& m = context_.model->model();
    std::string_view renderer = toString(m.settings().renderer.value_or(RendererPreference::automatic));
    // A string_view need not end in a null character, so the length is passed along with the
    // pointer.
    showSelection(renderer_, QString::fromUtf8(renderer.data(), qsizetype(renderer.size())));
    bool developer = context_.defaults && context_.defaults->boolean(developerToolsKey).value_or(false);
    showChecked(developer_, developer);
    serversSection_->setVisible(developer);
    add_->setText(busy_ ? QStringLiteral("Looking for the servers…")
                        : QStringLiteral("Add Test Destinations"));
    // Adding is blocked during a fetch and while live; removing, below, is blocked only while
    // live.
    add_->setEnabled(!busy_ && !m.isLive());
    auto tests = m.testDestinations();
    countRow_->setVisible(!tests.empty());
    count_->setText(QString::number(tests.size()));
    remove_->setVisible(!tests.empty());
    remove_->setEnabled(!m.isLive());
    // An unset status_ hides the label, so it takes no room until there is something to report.
    statusLabel_->setVisible(status_.has_value());
    statusLabel_->setText(QString::fromStdString(status_.value_or("")));
}

} // namespace divezuz::settings
