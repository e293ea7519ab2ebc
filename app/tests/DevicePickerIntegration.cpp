// The device picker in the main window, with the real model and engine (CPU renderer): two fake UVC
// cameras behind the V4L2 seam, the first added in the bottom-right corner and its frames on stage;
// an empty list; companion phones from a scripted network search that runs only while the camera
// sheet is shown and only once the phone picker was opened before; a phone added; the companion
// card's hand-over to the phone picker.
#include "AppTestSupport.h"

#include "app/kit/Appearance.h"
#include "app/model/AppModel.h"
#include "app/pickers/DevicePickerSheet.h"
#include "app/pickers/SidebarPickers.h"
#include "app/shell/Studio.h"
#include "app/sidebar/SidebarView.h"
#include "app/window/MainView.h"
#include "app/window/MainWindow.h"
#include "app/window/PreviewView.h"
#include "tests/support/FakeV4L2Camera.h"
#include "tests/support/TempDir.h"

#include "VavirAzozuzOda/model/VerticalTemplate.h"
#include "platform/discovery/BrowseBackend.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <linux/videodev2.h>

#include <atomic>
#include <cmath>
#include <mutex>

using namespace divezuz;
using namespace divezuz::pickers;
using sidebar::SidebarView;

namespace {

/// Announces what the test tells it to, and counts starts and stops.
class ScriptedDeviceBrowse final : public BrowseBackend {
public:
    // Keeps the callbacks for announce() to use later and counts the call. A second start()
    // replaces the callbacks of the first.
    void start(const std::string&, const std::string&, Events events) override {
        std::lock_guard lock(mutex_);
        events_ = std::move(events);
        ++starts;
    }
    void stop() override {
        std::lock_guard lock(mutex_);
        // Dropping the callbacks makes a later announce() do nothing, because the copied added
        // function is then empty.
        events_ = {};
        ++stops;
    }
    void announce(const std::string& name) {
        // The callbacks are copied under the lock and called after it is released. If the call ran
        // under the lock, a receiver that answered by calling stop() or start() would block on the
        // mutex, which is not recursive.
        Events events;
        {
            std::lock_guard lock(mutex_);
            events = events_;
        }
        if (events.added) events.added({name, 2, 0});
    }
    // Atomic, so the test can poll both counts without taking the mutex.
    std::atomic<int> starts{0}, stops{0};

private:
    std::mutex mutex_;
    Events events_;
};

// Camera access is worked out from the fake V4L2 layer, while microphone and sound capture are
// simply granted. It keeps a bare reference, so the V4L2Io must outlive it.
class CameraPermissions : public sidebar::PermissionProvider {
public:
    explicit CameraPermissions(V4L2Io& io) : io_(io) {}
    CaptureAuthorization camera() override { return CapturePermissions::camera(io_); }
    CaptureAuthorization microphone() override { return CaptureAuthorization::authorized; }
    bool soundCapture() override { return true; }

private:
    V4L2Io& io_;
};

/// A 64 × 48 camera whose every frame is red (YUYV).
testing::FakeV4L2Camera::Device redCamera(std::string id, std::string path, std::string card) {
    testing::FakeV4L2Camera::Device d;
    d.id = std::move(id);
    d.path = std::move(path);
    d.card = std::move(card);
    d.formats = {{V4L2_PIX_FMT_YUYV, {{64, 48}}, {30}}};
    std::vector<std::uint8_t> frame;
    // YUYV stores two pixels in four bytes, as Y U Y V, so the loop runs 64 × 48 / 2 = 1536 times
    // and yields 6144 bytes. A low U of 90 with a high V of 240 is what makes the picture red.
    for (int i = 0; i < 64 * 48 / 2; ++i)
        frame.insert(frame.end(), {81, 90, 81, 240});
    d.frames = {frame};
    return d;
}

// Null both when no such sheet is open and when the open one has another type, so the test also
// uses it to wait until the sheet is gone.
DevicePickerSheet* sheetOf(SidebarView& view) {
    return qobject_cast<DevicePickerSheet*>(view.openSheet("devicePicker"));
}

// Returns the first match in list order, or null. The pointer leads into the collection, so use it
// before the next source is added and look it up again afterwards.
const SourceDescriptor* sourceOfKind(AppModel& m, SourceKind kind) {
    for (const SourceDescriptor& s : m.collection().sources)
        if (s.kind == kind) return &s;
    return nullptr;
}

// Searches only the scene being edited and needs one to exist. Null means that no layer there
// shows the source.
const SceneItem* layerOf(AppModel& m, const Uuid& source) {
    for (const SceneItem& item : m.editingScene()->items)
        if (item.sourceID == source) return &item;
    return nullptr;
}

// Layout values such as 2/3 have no exact binary form, so they are compared with a small
// tolerance.
bool nearly(double a, double b) {
    return std::abs(a - b) < 1e-6;
}

} // namespace

class DevicePickerIntegration : public QObject {
    Q_OBJECT
private slots:
    // One studio runs through all the steps, and each step builds on the sources, settings and
    // start counts left by the one before, so their order matters.
    void camerasAndPhones() {
        // Locals are destroyed in reverse order: the studio, created last of these, goes before
        // the browse, the cameras and the folder that it uses.
        testing::TempDir root;
        auto cameras = std::make_shared<testing::FakeV4L2Camera>();
        cameras->add(redCamera("usb-Desk_Cam", "/dev/video0", "Desk Cam"));
        cameras->add(redCamera("usb-Room_Cam", "/dev/video2", "Room Cam"));
        auto browse = std::make_shared<ScriptedDeviceBrowse>();

        shell::Studio::Options options;
        // Not a scripted run: only such a run searches for phones. Its folders are the test's own.
        options.dataFolder = root.path();
        options.renderer = ImageContext::Renderer::cpu;
        options.cameras = cameras;
        // The callback holds the shared pointers by value, so the fakes stay alive for as long as
        // the sidebar can still be built from it.
        options.views = [cameras, browse](window::ViewSlots& viewSlots) {
            viewSlots.provide(window::ViewSlot::sidebar, [cameras, browse](const window::SlotContext& context,
                                                                           const window::SlotArgs&,
                                                                           QWidget* parent) {
                sidebar::SidebarHooks hooks;
                hooks.permissions = std::make_shared<CameraPermissions>(*cameras);
                // The requested kind is ignored: the list holds the fake cameras whatever is asked
                // for.
                hooks.devices = [cameras](SourceKind) { return CaptureDevices::cameras(*cameras); };
                PickerViews views;
                // Each browser made here sits on the same scripted backend, so its start and stop
                // counts add up over all the sheets opened in the test.
                views.phoneBrowser = [browse] { return std::make_shared<ZadudaBrowser>(browse); };
                // The companion part's own card stands in here: its action is the hand-over.
                views.promoCard = [](QWidget* parent, std::function<void()> findPhone) -> QWidget* {
                    auto* card = new QPushButton(QStringLiteral("Use your iPhone as a camera"), parent);
                    card->setObjectName(QStringLiteral("promoCard"));
                    // The card is the context object of the connection, so the copied findPhone
                    // callback goes away together with the card.
                    QObject::connect(card, &QPushButton::clicked, card, [findPhone] { findPhone(); });
                    return card;
                };
                installPickers(hooks, views);
                // Set after installPickers(), so this plain dialog is the phone picker in force
                // whatever that call puts into the hooks.
                hooks.zadudaPicker = [](SidebarView&, QWidget* parent) {
                    auto* sheet = new QDialog(parent);
                    sheet->setObjectName(QStringLiteral("phonePicker"));
                    return sheet;
                };
                return new SidebarView(context.model, std::move(hooks), SidebarView::Part::all, parent);
            });
        };
        auto studio = std::make_unique<shell::Studio>(std::move(options));
        AppModel& m = studio->model();
        m.updateSettings([](Settings& s) { s.onboardingDone = true; });
        studio->previewHub().setAppActive(true);
        studio->show();
        QVERIFY(QTest::qWaitForWindowExposed(&studio->mainWindow()));
        auto* view = studio->mainWindow().findChild<SidebarView*>();
        QVERIFY(view);

        // Two cameras, the first selected; never opened the phone picker, so no search.
        std::unique_ptr<QMenu> menu(view->makeAddSourceMenu(nullptr));
        // Triggering the action stands in for a click in the menu. The same menu object serves the
        // later openings too, so it has to live through the whole test.
        apptest::actionNamed(*menu, QStringLiteral("Camera…"))->trigger();
        DevicePickerSheet* sheet = nullptr;
        // The assignment sits inside the retried condition, so the pointer is fetched afresh on
        // every poll and isVisible() is asked only once it is not null.
        QTRY_VERIFY((sheet = sheetOf(*view)) != nullptr && sheet->isVisible());
        QCOMPARE(sheet->deviceList()->count(), 2);
        QCOMPARE(sheet->deviceList()->item(0)->text(), QStringLiteral("Desk Cam"));
        // The selection is the device's ID, not the label shown in the list.
        QCOMPARE(sheet->selection().value_or(""), std::string("usb-Desk_Cam"));
        QVERIFY(sheet->addButton()->isEnabled());
        QVERIFY(!sheet->searching());
        QVERIFY(sheet->promoCard() && sheet->promoCard()->isVisible());
        QTest::qWait(150);
        apptest::saveScreen(QStringLiteral("picker-camera-light"), sheet->frameGeometry());

        // Added in the bottom-right corner of 16:9 and the top half of 9:16; its frames on stage.
        sheet->addButton()->click();
        // Waits for both the sidebar's state and the dialog itself to be gone, as the next opening
        // needs a clean start.
        QTRY_VERIFY(!view->devicePicker() && !sheetOf(*view));
        const SourceDescriptor* camera = sourceOfKind(m, SourceKind::camera);
        QVERIFY(camera);
        QCOMPARE(camera->name, std::string("Desk Cam"));
        QCOMPARE(camera->deviceID.value_or(""), std::string("usb-Desk_Cam"));
        QCOMPARE(m.undoLabel().value_or(""), std::string("Add Camera"));
        const SceneItem* layer = layerOf(m, camera->id);
        QVERIFY(layer);
        const ItemLayout corner = layer->layout(CanvasID::landscape);
        // The box ends at 0.69 + 0.28 = 0.97 across and about 0.947 down. On a 1920 × 1080 canvas
        // both margins come to 57.6 pixels, which is why y is 2/3 and not 0.69.
        QVERIFY(nearly(corner.x, 0.69) && nearly(corner.y, 2.0 / 3.0) && nearly(corner.width, 0.28) &&
                nearly(corner.height, 0.28) && nearly(corner.cornerRadius, 0.08));
        QCOMPARE(layer->layout(CanvasID::vertical), layout(VerticalTemplate::topHalf));
        window::PreviewView* stage = studio->mainView().stage();
        auto cornerIsRed = [&] {
            const QImage shot = stage->grab().toImage();
            // The box is centred at 0.69 + 0.14 = 0.83 across and about 0.81 down. Sampling near
            // the centre hits the picture whether the 4:3 frame is fitted into the box or cropped
            // to it.
            const QColor c = shot.pixelColor(int(shot.width() * 0.83), int(shot.height() * 0.8));
            // The limits are loose because colour conversion and scaling need not give pure red.
            return c.red() > 180 && c.green() < 90 && c.blue() < 90;
        };
        // Each poll grabs the stage again. The long limit leaves room for the CPU renderer to
        // bring the first camera frame to the screen.
        QTRY_VERIFY_WITH_TIMEOUT(cornerIsRed(), 30000);
        apptest::saveScreenshot(studio->mainWindow(), QStringLiteral("picker-camera-on-stage"));

        // No device: "Add" stays off; "Cancel" closes and adds nothing.
        const std::size_t sources = m.collection().sources.size();
        // Sets the picker's state directly with an empty device list, since the menu path would
        // list the two fake cameras.
        view->setDevicePicker(SidebarView::DevicePicker{SourceKind::camera, {}});
        QTRY_VERIFY((sheet = sheetOf(*view)) != nullptr && sheet->isVisible());
        // With nothing to list there is no list widget at all, only the label checked next.
        QVERIFY(!sheet->deviceList());
        QVERIFY(sheet->findChild<QLabel*>(QStringLiteral("noDevices")));
        QVERIFY(!sheet->addButton()->isEnabled());
        QTest::qWait(150);
        apptest::saveScreen(QStringLiteral("picker-camera-empty-light"), sheet->frameGeometry());
        sheet->cancelButton()->click();
        QTRY_VERIFY(!view->devicePicker() && !sheetOf(*view));
        QCOMPARE(m.collection().sources.size(), sources);

        // Once the phone picker has been opened, the camera sheet searches while it is shown.
        m.updateSettings([](Settings& s) { s.zadudaBrowsedOnce = true; });
        apptest::actionNamed(*menu, QStringLiteral("Camera…"))->trigger();
        QTRY_VERIFY((sheet = sheetOf(*view)) != nullptr && sheet->isVisible());
        QVERIFY(sheet->searching());
        // This wait must come before announce(): until the backend has been started there are no
        // callbacks, and the phone would be lost without a trace.
        QTRY_COMPARE(browse->starts.load(), 1);
        browse->announce("Studio iPhone");
        QTRY_VERIFY(sheet->phoneAddButton("Studio iPhone"));
        // The card offering to find a phone leaves once one has been found.
        QTRY_VERIFY(!sheet->promoCard());
        QTest::qWait(150);
        apptest::saveScreen(QStringLiteral("picker-camera-phone-light"), sheet->frameGeometry());
        // The appearance changes while the sheet is open, so the dark picture shows the same sheet
        // restyled rather than a new one.
        studio->appearance().apply(kit::AppearanceSetting::dark);
        QTest::qWait(150);
        apptest::saveScreen(QStringLiteral("picker-camera-phone-dark"), sheet->frameGeometry());
        studio->appearance().apply(kit::AppearanceSetting::light);
        sheet->phoneAddButton("Studio iPhone")->click();
        QTRY_VERIFY(!view->devicePicker() && !sheetOf(*view));
        QTRY_COMPARE(browse->stops.load(), 1);
        const SourceDescriptor* phone = sourceOfKind(m, SourceKind::zaduda);
        QVERIFY(phone);
        QCOMPARE(phone->name, std::string("Studio iPhone"));
        // An announced phone has no separate hardware ID here, so its service name serves as both
        // name and device ID.
        QCOMPARE(phone->deviceID.value_or(""), std::string("Studio iPhone"));
        QCOMPARE(m.undoLabel().value_or(""), std::string("Add Zaduda iPhone"));
        // A phone is placed differently from a camera: fitted on the landscape canvas and full on
        // the vertical one, not in the corner.
        QCOMPARE(layerOf(m, phone->id)->layout(CanvasID::landscape), ItemLayout::fitted());
        QCOMPARE(layerOf(m, phone->id)->layout(CanvasID::vertical), ItemLayout::full());
        QCOMPARE(m.collection().sources.size(), sources + 1);

        // Closed any other way, the search stops too.
        apptest::actionNamed(*menu, QStringLiteral("Camera…"))->trigger();
        QTRY_VERIFY((sheet = sheetOf(*view)) != nullptr && sheet->isVisible());
        QTRY_COMPARE(browse->starts.load(), 2);
        // Rejecting is what Escape does to a dialog, so this covers leaving the sheet without
        // using its buttons.
        sheet->reject();
        QTRY_COMPARE(browse->stops.load(), 2);
        QTRY_VERIFY(!view->devicePicker());

        // The card's action closes the device picker and opens the phone picker a moment later.
        m.updateSettings([](Settings& s) { s.zadudaBrowsedOnce = false; });
        studio->appearance().apply(kit::AppearanceSetting::dark);
        apptest::actionNamed(*menu, QStringLiteral("Camera…"))->trigger();
        QTRY_VERIFY((sheet = sheetOf(*view)) != nullptr && sheet->isVisible());
        QTest::qWait(150);
        apptest::saveScreen(QStringLiteral("picker-camera-dark"), sheet->frameGeometry());
        QVERIFY(sheet->promoCard());
        // The cast holds because the promoCard callback above builds a QPushButton.
        static_cast<QPushButton*>(sheet->promoCard())->click();
        // These two checks are not retried on purpose: the click itself must close the device
        // picker, and the phone picker must not be up yet. Only after that does the test wait for
        // it.
        QVERIFY(!view->devicePicker());
        QVERIFY(!view->zadudaPickerShown());
        QTRY_VERIFY(view->zadudaPickerShown());
        QTRY_VERIFY(view->openSheet("zadudaPicker") && view->openSheet("zadudaPicker")->isVisible());
        view->openSheet("zadudaPicker")->reject();
        QTRY_VERIFY(!view->zadudaPickerShown());
        // Still two: with zadudaBrowsedOnce back to false, the last device picker started no
        // search.
        QCOMPARE(browse->starts.load(), 2);
    }
};

DIVEZUZ_APP_SUITE(DevicePickerIntegration);
#include "DevicePickerIntegration.moc"
