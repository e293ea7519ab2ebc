// The microphone and application-audio pickers against a private PipeWire server: a virtual
// microphone "Studio Mic" fed with a tone, and a program "toneapp" playing one. The studio (real
// model and engine) runs in a child whose sound server is that one: "Studio Mic" becomes a
// microphone source with no layer whose meter moves; "toneapp" is listed among the programs that
// play (never the studio itself) and becomes "toneapp audio", whose meter moves; without sound
// recording access the source is added all the same and the alert says what to do.
#include "AppTestSupport.h"

#include "app/kit/Appearance.h"
#include "app/model/AppModel.h"
#include "app/pickers/AppAudioPickerSheet.h"
#include "app/pickers/DevicePickerSheet.h"
#include "app/pickers/SidebarPickers.h"
#include "app/shell/Studio.h"
#include "app/sidebar/SidebarView.h"
#include "app/window/MainWindow.h"
#include "tests/support/PipeWireServer.h"
#include "tests/support/TempDir.h"

#include <QAbstractButton>
#include <QMenu>
#include <QProcess>
#include <QTest>

#include <atomic>

using namespace divezuz;
using namespace divezuz::pickers;
using sidebar::SidebarView;

namespace {

// The parent test sets this variable for its child. Without it the child's suite skips itself,
// since it would otherwise meet whatever sound server the machine has.
constexpr const char* childSwitch = "DIVEZUZ_APP_AUDIO_PICKER_CHILD";

// The hooks hold this object through a shared pointer, so the test can withdraw sound access while
// the studio runs, by clearing allowed. Camera and microphone are granted throughout.
class SoundPermissions : public sidebar::PermissionProvider {
public:
    CaptureAuthorization camera() override { return CaptureAuthorization::authorized; }
    CaptureAuthorization microphone() override { return CaptureAuthorization::authorized; }
    bool soundCapture() override { return allowed; }
    void requestSoundCapture() override { ++requests; }
    std::atomic<bool> allowed{true};
    int requests = 0;
};

// In decibels of full scale, the test tone's amplitude of 0.3 is about 20 × log10(0.3) = -10.5,
// well above the limit of -50.
bool meterMoves(AppModel& m, const Uuid& source) {
    return m.meters().reading(source).maxPeak() > -50;
}

} // namespace

/// Runs in the child, on the test's sound server.
class AppAudioOnPipeWire : public QObject {
    Q_OBJECT
private slots:
    // One studio goes through all the steps, and later ones rely on earlier ones: the source
    // counts, the menu and the number of permission requests carry over.
    void microphoneAndApplications() {
        if (!qEnvironmentVariableIsSet(childSwitch)) QSKIP("run by AppAudioPickerIntegration");
        testing::TempDir root;
        auto permissions = std::make_shared<SoundPermissions>();
        shell::Studio::Options options;
        options.launch.fresh = true;
        options.launch.freshRoot = root.path();
        options.renderer = ImageContext::Renderer::cpu;
        // Supplies the sidebar with the test's permissions in place of the system's. Both lambdas
        // hold the shared pointer by value, so the provider lives as long as either may be called.
        options.views = [permissions](window::ViewSlots& viewSlots) {
            viewSlots.provide(
                window::ViewSlot::sidebar,
                [permissions](const window::SlotContext& context, const window::SlotArgs&, QWidget* parent) {
                    sidebar::SidebarHooks hooks;
                    hooks.permissions = permissions;
                    installPickers(hooks);
                    return new SidebarView(context.model, std::move(hooks), SidebarView::Part::all, parent);
                });
        };
        auto studio = std::make_unique<shell::Studio>(std::move(options));
        studio->show();
        QVERIFY(QTest::qWaitForWindowExposed(&studio->mainWindow()));
        AppModel& m = studio->model();
        // Meters are published while someone looks at them.
        m.setStatsPanelVisible(true);
        auto* view = studio->mainWindow().findChild<SidebarView*>();
        QVERIFY(view);
        // The baseline for both pickers: an audio source joins the collection but must not add an
        // item to the scene.
        const std::size_t layers = m.editingScene()->items.size();
        std::unique_ptr<QMenu> menu(view->makeAddSourceMenu(nullptr));

        // The virtual microphone: a microphone source, no layer, its meter moving.
        apptest::actionNamed(*menu, QStringLiteral("Microphone or Audio Device…"))->trigger();
        DevicePickerSheet* mics = nullptr;
        // The sheet is looked up again on each try, until it exists, has the right type and is
        // visible; only then is the pointer used.
        QTRY_VERIFY((mics = qobject_cast<DevicePickerSheet*>(view->openSheet("devicePicker"))) != nullptr &&
                    mics->isVisible());
        QVERIFY(mics->deviceList());
        const auto found = mics->deviceList()->findItems(QStringLiteral("Studio Mic"), Qt::MatchExactly);
        QVERIFY(!found.isEmpty());
        mics->deviceList()->setCurrentItem(found.front());
        QVERIFY(!mics->promoCard() && !mics->searching());
        // The picture is taken from the screen and not from the widget, so the sheet needs a
        // moment to be painted there.
        QTest::qWait(150);
        apptest::saveScreen(QStringLiteral("picker-microphone-light"), mics->frameGeometry());
        mics->addButton()->click();
        QTRY_VERIFY(apptest::sourceNamed(m, "Studio Mic"));
        // Copied, because sourceNamed() returns a pointer into the collection's list, which
        // changes when the next source is added.
        const SourceDescriptor microphone = *apptest::sourceNamed(m, "Studio Mic");
        QVERIFY(microphone.kind == SourceKind::microphone);
        // The device is identified by its node name, while the source takes the readable name
        // shown in the list.
        QCOMPARE(microphone.deviceID.value_or(""), std::string("studio-mic"));
        QCOMPARE(m.undoLabel().value_or(""), std::string("Add Microphone"));
        QCOMPARE(m.editingScene()->items.size(), layers);
        // The meter moves only once capture has started and levels have come through, hence the
        // long limit.
        QTRY_VERIFY_WITH_TIMEOUT(meterMoves(m, microphone.id), 30000);

        // The programs that play, by name with case ignored; the studio's own streams are not there.
        apptest::actionNamed(*menu, QStringLiteral("Application Audio…"))->trigger();
        AppAudioPickerSheet* apps = nullptr;
        QTRY_VERIFY((apps = qobject_cast<AppAudioPickerSheet*>(view->openSheet("appAudioPicker"))) !=
                        nullptr &&
                    apps->isVisible());
        QStringList binaries;
        for (const AppAudioEntry& app : apps->apps())
            binaries << QString::fromStdString(app.binary);
        QVERIFY2(binaries.contains(QStringLiteral("toneapp")), qPrintable(binaries.join(u',')));
        // The studio runs inside this test program, so its own streams would be listed under this
        // name.
        QVERIFY(!binaries.contains(QStringLiteral("app_tests")));
        // The first row is selected from the start, so Add is enabled without a click. The
        // keyboard step further down relies on this.
        QVERIFY(apps->selection() == apps->apps().front().binary);
        QVERIFY(apps->addButton()->isEnabled());
        // Compares each name with the one before it, starting at 1; equal names are allowed. The
        // list can't be empty here, as toneapp has been found in it.
        for (std::size_t i = 1; i < apps->apps().size(); ++i)
            QVERIFY(QString::fromStdString(apps->apps()[i - 1].name)
                        .compare(QString::fromStdString(apps->apps()[i].name), Qt::CaseInsensitive) <= 0);
        // binaries was filled in the order of apps(), so its index serves as the row in the list.
        // The check after the selection confirms that the two agree.
        const int tone = static_cast<int>(binaries.indexOf(QStringLiteral("toneapp")));
        apps->appList()->setCurrentRow(tone);
        QCOMPARE(apps->selection().value_or(""), std::string("toneapp"));
        QTest::qWait(150);
        apptest::saveScreen(QStringLiteral("picker-app-audio-light"), apps->frameGeometry());
        apps->addButton()->click();
        QTRY_VERIFY(apptest::sourceNamed(m, "toneapp audio"));
        QVERIFY(!view->appAudioPickerShown());
        const SourceDescriptor toneSource = *apptest::sourceNamed(m, "toneapp audio");
        QVERIFY(toneSource.kind == SourceKind::appAudio);
        QCOMPARE(toneSource.bundleID.value_or(""), std::string("toneapp"));
        QCOMPARE(m.undoLabel().value_or(""), std::string("Add Application audio"));
        QCOMPARE(m.editingScene()->items.size(), layers);
        // With access granted no alert may appear; the same action without access is expected to
        // raise one below.
        QVERIFY(!m.alertMessage());
        QTRY_VERIFY_WITH_TIMEOUT(meterMoves(m, toneSource.id), 30000);

        // Without sound recording access: added all the same, and the alert says what to do.
        permissions->allowed = false;
        studio->appearance().apply(kit::AppearanceSetting::dark);
        apptest::actionNamed(*menu, QStringLiteral("Application Audio…"))->trigger();
        QTRY_VERIFY((apps = qobject_cast<AppAudioPickerSheet*>(view->openSheet("appAudioPicker"))) !=
                        nullptr &&
                    apps->isVisible());
        QTest::qWait(150);
        apptest::saveScreen(QStringLiteral("picker-app-audio-dark"), apps->frameGeometry());
        // Taken before Return is pressed, because the sheet closes then and apps should no longer
        // be used.
        const std::string first = apps->apps().front().name + " audio";
        const std::size_t sources = m.collection().sources.size();
        QTest::keyClick(apps, Qt::Key_Return);
        // The count is what proves the addition: if toneapp is the first entry, a source of that
        // name already exists and finding it by name would show nothing.
        QTRY_COMPARE(m.collection().sources.size(), sources + 1);
        QVERIFY(apptest::sourceNamed(m, first));
        QTRY_VERIFY(m.alertMessage().has_value());
        // The first comparison ties the alert to the sidebar's constant, the second pins the
        // wording the user reads.
        QCOMPARE(*m.alertMessage(), std::string(sidebar::appAudioRefused));
        QCOMPARE(*m.alertMessage(),
                 std::string("Application audio needs sound recording access: turn Divezuz "
                             "on in system settings → Privacy, then reopen Divezuz."));
        // One request over both additions, so the one made with access did not ask.
        QCOMPARE(permissions->requests, 1);
        m.setAlertMessage(std::nullopt);

        // Cancelled: nothing.
        apptest::actionNamed(*menu, QStringLiteral("Application Audio…"))->trigger();
        QTRY_VERIFY((apps = qobject_cast<AppAudioPickerSheet*>(view->openSheet("appAudioPicker"))) !=
                        nullptr &&
                    apps->isVisible());
        QTest::keyClick(apps, Qt::Key_Escape);
        QTRY_VERIFY(!view->appAudioPickerShown());
        QCOMPARE(m.collection().sources.size(), sources + 1);
    }
};

class AppAudioPickerIntegration : public QObject {
    Q_OBJECT
private slots:
    // Prepares the sound server and its two players, then runs the studio in a child process,
    // whose environment can point at that server from its very start.
    void onAPrivateSoundServer() {
        testing::PipeWireServer server;
        // A machine where the private server can't start skips the test, with the reason, and does
        // not fail it.
        if (!server.ok()) QSKIP(server.error().c_str());
        testing::TempDir files;
        QVERIFY(testing::makeToneFile(files / "tone.wav", "0.3*sin(2*PI*440*t)|0.3*sin(2*PI*440*t)", 120));
        QVERIFY(server.startVirtualMicrophone("studio-mic", "Studio Mic"));
        // Played into the input side of the virtual microphone, which passes the tone on as its
        // sound; the second player is the program that the application picker has to find.
        auto feed = server.playAs("micfeed", files / "tone.wav", "studio-mic-feed");
        auto app = server.playAs("toneapp", files / "tone.wav", "test-sink");
        // The child reads the list of programs once, when the sheet opens, so toneapp has to be
        // present before the child starts.
        QVERIFY(server.waitForNode("toneapp"));

        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const auto& [key, value] : server.env())
            env.insert(QString::fromStdString(key), QString::fromStdString(value));
        // Makes main() keep the display and settings folder it inherits, instead of starting an X
        // server and a home of its own.
        env.insert(QStringLiteral("DIVEZUZ_APP_TEST_CHILD"), QStringLiteral("1"));
        env.insert(QString::fromLatin1(childSwitch), QStringLiteral("1"));
        env.insert(QStringLiteral("DIVEZUZ_SCREENSHOTS"),
                   QString::fromStdString(apptest::screenshotDir().string()));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        // main() recognises the argument as a registered suite and runs that one alone.
        child.start(apptest::selfPath(), {QStringLiteral("AppAudioOnPipeWire")});
        const bool finished = child.waitForFinished(300000);
        // Read before the kill and printed in either case, so a child that hangs still shows how
        // far it came.
        const QByteArray output = child.readAll();
        if (!finished) child.kill();
        qInfo().noquote() << output;
        // The exit code means something only after a normal exit, so a crash is ruled out
        // separately.
        QVERIFY2(finished && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                 "the studio on the test's sound server failed");
    }
};

// Registered like the other suites, so a run of all of them reaches it too; there it skips itself,
// as the switch is not set.
DIVEZUZ_APP_SUITE(AppAudioOnPipeWire);
DIVEZUZ_APP_SUITE(AppAudioPickerIntegration);
#include "AppAudioPickerIntegration.moc"
