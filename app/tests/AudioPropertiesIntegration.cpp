// The audio properties sheet in the real main window over the real engine in a fresh folder: opened
// from the model flag and from a strip's menu (that row highlighted), the empty state and a source
// arriving under it, the global badge, each column's edit and its clamps, a balance drag as one undo
// step, a source removed under the open sheet, Done and Return. Screenshots light and dark.
#include "AppTestSupport.h"

#include "app/kit/Appearance.h"
#include "app/kit/DBField.h"
#include "app/kit/EmptyStateView.h"
#include "app/kit/NumberField.h"
#include "app/kit/SmallViews.h"
#include "app/kit/Theme.h"
#include "app/kit/TrackToggles.h"
#include "app/mixer/AudioPropertiesRow.h"
#include "app/mixer/AudioPropertiesSheet.h"
#include "app/mixer/StripMenu.h"
#include "app/model/AppModel.h"
#include "app/model/tests/ModelTestSupport.h"
#include "app/qt/QtAppModel.h"
#include "app/shell/Studio.h"
#include "app/window/MainView.h"
#include "app/window/MainWindow.h"
#include "tests/support/TempDir.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QStyleOptionSlider>
#include <QTest>

using namespace divezuz;
using namespace divezuz::shell;
using divezuz::mixer::AudioPropertiesRow;
using divezuz::mixer::AudioPropertiesSheet;

class AudioPropertiesIntegration : public QObject {
    Q_OBJECT

    testing::TempDir root_;
    std::unique_ptr<Studio> studio_;
    SourceDescriptor tone_{Uuid::random(), "Sine", SourceKind::tone};
    SourceDescriptor pattern_{Uuid::random(), "Test signal", SourceKind::testPattern};
    SourceDescriptor camera_{Uuid::random(), "Desk camera", SourceKind::camera};

    AppModel& m() { return studio_->model(); }
    AudioPropertiesSheet* sheet() { return studio_->mainView().findChild<AudioPropertiesSheet*>(); }
    AudioPropertiesSheet* open() {
        m().setAudioPropertiesShown(true);
        AudioPropertiesSheet* s = nullptr;
        [&] { QTRY_VERIFY((s = sheet()) != nullptr && s->isVisible()); }();
        return s;
    }
    AudioPropertiesRow* row(const Uuid& source) {
        for (AudioPropertiesRow* r : sheet()->rows())
            if (r->source() == source) return r;
        return nullptr;
    }
    const SourceDescriptor& stored(const Uuid& id) { return *m().collection().source(id); }
    static void type(QLineEdit* field, const QString& text) {
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
    }
    static void dark(bool on) {
        if (kit::Appearance* appearance = kit::Appearance::instance())
            appearance->apply(on ? kit::AppearanceSetting::dark : kit::AppearanceSetting::light);
        else
            kit::Theme::setDark(on);
    }
    void openCollection(std::vector<SourceDescriptor> sources) {
        StudioScene scene{Uuid::random(), "Main", {}, false, {}};
        for (const SourceDescriptor& s : sources)
            if (!isGlobalAudio(s.kind)) scene.items.push_back(testing::layerOf(s));
        SceneCollection collection;
        collection.sources = std::move(sources);
        collection.scenes = {scene};
        collection.activeSceneID = scene.id;
        m().setCollectionUnrecorded(collection);
        m().clearHistory();
    }

private slots:
    void initTestCase() {
        Studio::Options options;
        options.launch.fresh = true;
        options.launch.freshRoot = root_.path();
        options.renderer = ImageContext::Renderer::cpu;
        studio_ = std::make_unique<Studio>(std::move(options));
        studio_->show();
        QVERIFY(QTest::qWaitForWindowExposed(&studio_->mainWindow()));
    }

    void init() {
        openCollection({camera_, pattern_, tone_});
        m().setMixerFocusID(std::nullopt);
    }

    void cleanup() {
        if (AudioPropertiesSheet* s = sheet()) s->reject();
        QTRY_VERIFY(!m().audioPropertiesShown());
        QTRY_VERIFY(sheet() == nullptr);
    }

    void cleanupTestCase() { studio_.reset(); }

    void withoutSoundItShowsTheEmptyStateUntilASourceArrives() {
        openCollection({camera_, SourceDescriptor(Uuid::random(), "Logo", SourceKind::image)});
        AudioPropertiesSheet* s = open();
        QCOMPARE(s->size(), QSize(AudioPropertiesSheet::sheetWidth, AudioPropertiesSheet::sheetHeight));
        QVERIFY(s->emptyState()->isVisible());
        QVERIFY(s->rows().empty());
        QCOMPARE(s->emptyState()->messageLabel()->text(),
                 QStringLiteral("Add a microphone, desktop audio or a media source first."));
        QTest::qWait(100);
        apptest::saveScreenshot(*s, QStringLiteral("audio-properties-empty-light"));

        SceneCollection c = m().collection();
        c.sources.push_back(tone_);
        m().setCollection(c);
        QTRY_COMPARE(s->rows().size(), std::size_t(1));
        QVERIFY(!s->emptyState()->isVisible());
        QVERIFY(row(tone_.id)->globalChip()->isVisible());
    }

    void aStripMenuOpensItOnItsRowAndTheTableFollowsTheDocument() {
        auto menu = std::make_unique<mixer::StripMenu>(studio_->qtModel(), pattern_.id);
        for (QAction* a : menu->actions())
            if (apptest::shown(a) == QStringLiteral("Advanced Audio Properties…")) a->trigger();
        QTRY_VERIFY(sheet() != nullptr && sheet()->isVisible());
        AudioPropertiesSheet* s = sheet();
        // The camera has no sound: two rows, in document order; only the tone is heard everywhere.
        QCOMPARE(s->rows().size(), std::size_t(2));
        QCOMPARE(s->rows()[0]->source(), pattern_.id);
        QVERIFY(row(pattern_.id)->isHighlighted());
        QVERIFY(!row(tone_.id)->isHighlighted());
        QVERIFY(!row(pattern_.id)->globalChip()->isVisible());
        QVERIFY(row(tone_.id)->globalChip()->isVisible());
        QCOMPARE(row(tone_.id)->globalChip()->toolTip(), QStringLiteral("Heard in every scene"));
        for (bool on : {false, true}) {
            dark(on);
            QTest::qWait(100);
            apptest::saveScreenshot(*s, on ? QStringLiteral("audio-properties-dark")
                                           : QStringLiteral("audio-properties-light"));
        }
        dark(false);

        // A change made elsewhere shows at once; a source removed elsewhere loses its row.
        m().setSourceVolume(tone_.id, -12);
        QTRY_COMPARE(row(tone_.id)->volumeField()->value(), -12.0);
        SceneCollection c = m().collection();
        std::erase_if(c.sources, [&](const SourceDescriptor& x) { return x.id == tone_.id; });
        m().setCollection(c);
        QTRY_COMPARE(s->rows().size(), std::size_t(1));
        QVERIFY(row(tone_.id) == nullptr);
    }

    void eachColumnWritesItsEditWithItsClamps() {
        open();
        AudioPropertiesRow* r = row(tone_.id);
        const Uuid id = tone_.id;
        for (auto [typed, expected] : std::initializer_list<std::pair<const char*, double>>{
                 {"-120", -100.0}, {"30", 26.0}, {"-50", -50.0}, {"-inf", -100.0}}) {
            type(r->volumeField(), QString::fromLatin1(typed));
            QCOMPARE(stored(id).gainDB, expected);
        }
        QCOMPARE(m().undoLabel().value_or(""), std::string("Change Volume"));

        r->muteBox()->click();
        QVERIFY(stored(id).muted);
        QCOMPARE(m().undoLabel().value_or(""), std::string("Mute"));

        for (auto [typed, expected] : std::initializer_list<std::pair<const char*, double>>{
                 {"3000", 2000.0}, {"-2000", -950.0}, {"12.4", 12.4}}) {
            type(r->syncField()->lineEdit(), QString::fromLatin1(typed));
            QCOMPARE(stored(id).syncOffsetMs, expected);
        }
        QCOMPARE(r->syncField()->lineEdit()->text(), QStringLiteral("12"));
        QCOMPARE(m().undoLabel().value_or(""), std::string("Change Sync Offset"));

        m().clearHistory();
        emit r->monitoringPicker()->activated(0);
        QVERIFY2(!m().undoLabel(), "the mode it already has");
        emit r->monitoringPicker()->activated(2);
        QVERIFY(stored(id).monitoring == MonitoringMode::monitorAndOutput);
        QCOMPARE(m().undoLabel().value_or(""), std::string("Change Monitoring"));

        r->trackToggles()->chip(3)->click();
        QVERIFY(!stored(id).tracks.contains(3));

        // Push-to: talk shows the delay field, mute hides it, off keeps the delay.
        emit r->pushPicker()->activated(1);
        QVERIFY(stored(id).push.pushToTalk && !stored(id).push.pushToMute);
        QTRY_VERIFY(r->delayField()->isVisible());
        for (auto [typed, expected] : std::initializer_list<std::pair<const char*, double>>{
                 {"5000", 2000.0}, {"-5", 0.0}, {"350", 350.0}}) {
            type(r->delayField()->lineEdit(), QString::fromLatin1(typed));
            QCOMPARE(stored(id).push.releaseDelayMs, expected);
        }
        QCOMPARE(r->delayField()->toolTip(),
                 QStringLiteral("Keep the source open this long after the key is released"));
        emit r->pushPicker()->activated(2);
        QVERIFY(!stored(id).push.pushToTalk && stored(id).push.pushToMute);
        QTRY_VERIFY(!r->delayField()->isVisible());
        emit r->pushPicker()->activated(0);
        QVERIFY((stored(id).push == PushToSettings{false, false, 350}));
    }

    void aBalanceDragIsOneStepWithACentreDetent() {
        open();
        AudioPropertiesRow* r = row(tone_.id);
        QSlider* slider = r->balanceSlider();
        for (auto [value, balance, tip] : std::initializer_list<std::tuple<int, double, const char*>>{
                 {30, 0.0, "Balance +0 %"}, {40, 0.04, "Balance +4 %"}, {-1000, -1.0, "Balance -100 %"}}) {
            slider->setValue(value);
            QCOMPARE(stored(tone_.id).balance, balance);
            QCOMPARE(r->balanceCell()->toolTip(), QString::fromLatin1(tip));
        }
        m().clearHistory();
        const double before = stored(tone_.id).balance;

        QStyleOptionSlider option;
        option.initFrom(slider);
        option.orientation = Qt::Horizontal;
        option.minimum = slider->minimum();
        option.maximum = slider->maximum();
        option.sliderPosition = slider->sliderPosition();
        option.sliderValue = slider->value();
        QPoint handle = slider->style()
                            ->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider)
                            .center();
        QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, handle);
        for (int x = 10; x <= slider->width(); x += 10)
            QTest::mouseMove(slider, handle + QPoint(x, 0));
        QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, handle + QPoint(slider->width(), 0));
        QVERIFY(stored(tone_.id).balance > 0.5);
        QCOMPARE(m().undoLabel().value_or(""), std::string("Change Balance"));
        m().undo();
        QCOMPARE(stored(tone_.id).balance, before);
        QVERIFY(!m().undoLabel());
    }

    void doneAndReturnCloseIt() {
        AudioPropertiesSheet* s = open();
        s->findChild<QAbstractButton*>(QStringLiteral("audioPropertiesDone"))->click();
        QTRY_VERIFY(!m().audioPropertiesShown());
        QTRY_VERIFY(sheet() == nullptr);
        // Return anywhere but in a text field is Done; in a field it commits the field only.
        open();
        QLineEdit* volume = row(tone_.id)->volumeField();
        type(volume, QStringLiteral("-3"));
        QVERIFY(m().audioPropertiesShown());
        QCOMPARE(stored(tone_.id).gainDB, -3.0);
        QCheckBox* mute = row(tone_.id)->muteBox();
        mute->setFocus();
        QTest::keyClick(mute, Qt::Key_Return);
        QTRY_VERIFY(!m().audioPropertiesShown());
    }
};

DIVEZUZ_APP_SUITE(AudioPropertiesIntegration);
#include "AudioPropertiesIntegration.moc"
