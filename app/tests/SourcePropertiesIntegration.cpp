// The source properties sheet in the real main window over the real engine (CPU renderer) in a fresh
// folder: opened from the editor's hook, the name typed key by key and undone as one step, a source
// removed and brought back under the open sheet, the note of kinds without settings, Return and
// Escape, the scroll area's bounds. Screenshots light and dark.
#include "AppTestSupport.h"

#include "app/editor/qt/CanvasEditorWidget.h"
#include "app/kit/Appearance.h"
#include "app/kit/EmptyStateView.h"
#include "app/kit/Theme.h"
#include "app/model/AppModel.h"
#include "app/model/tests/ModelTestSupport.h"
#include "app/props/PropertySection.h"
#include "app/props/SourcePropertiesSheet.h"
#include "app/qt/QtAppModel.h"
#include "app/shell/Studio.h"
#include "app/window/MainView.h"
#include "app/window/MainWindow.h"
#include "app/window/StageView.h"
#include "tests/support/TempDir.h"

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

using namespace divezuz;
using namespace divezuz::shell;
using divezuz::props::SourcePropertiesSheet;
using divezuz::testing::boxAt;

class SourcePropertiesIntegration : public QObject {
    Q_OBJECT

    testing::TempDir root_;
    std::unique_ptr<Studio> studio_;
    SourceDescriptor camera_{Uuid::random(), "Desk camera", SourceKind::camera};
    SourceDescriptor colour_{Uuid::random(), "Backdrop", SourceKind::color, std::string("#2050A0FF")};
    StudioScene scene_{Uuid::random(), "Main", {}, false, {}};

    AppModel& m() { return studio_->model(); }
    SourcePropertiesSheet* sheet() { return studio_->mainView().findChild<SourcePropertiesSheet*>(); }
    const SourceDescriptor* stored(const Uuid& id) { return m().collection().source(id); }
    SourcePropertiesSheet* open(const Uuid& id) {
        m().setPropertiesSourceID(id);
        SourcePropertiesSheet* s = nullptr;
        [&] { QTRY_VERIFY((s = sheet()) != nullptr && s->isVisible()); }();
        return s;
    }
    void closeSheet() {
        if (SourcePropertiesSheet* s = sheet()) s->reject();
        QTRY_VERIFY(!m().propertiesSourceID());
        QTRY_VERIFY(sheet() == nullptr);
    }
    /// The whole application's appearance, as the settings switch it.
    static void dark(bool on) {
        if (kit::Appearance* appearance = kit::Appearance::instance())
            appearance->apply(on ? kit::AppearanceSetting::dark : kit::AppearanceSetting::light);
        else
            kit::Theme::setDark(on);
    }
    void shoot(const QString& name) {
        QTest::qWait(150);
        apptest::saveScreenshot(*sheet(), name);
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
        scene_.items = {
            SceneItem(Uuid::random(), colour_.id, boxAt(0, 0, 1, 1), boxAt(0, 0, 1, 1)),
            SceneItem(Uuid::random(), camera_.id, boxAt(0.6, 0.6, 0.3, 0.3), boxAt(0.1, 0.6, 0.8, 0.3))};
        SceneCollection collection;
        collection.sources = {colour_, camera_};
        collection.scenes = {scene_};
        collection.activeSceneID = scene_.id;
        m().setCollectionUnrecorded(collection);
        m().clearHistory();
    }

    void cleanup() { closeSheet(); }
    void cleanupTestCase() { studio_.reset(); }

    void theEditorOpensItAndKindsWithoutSettingsShowTheirNote() {
        // The canvas editor's hook is what a double click and "Properties…" call.
        auto* editorWidget =
            studio_->mainView().stageView()->canvasFrame()->findChild<editor::CanvasEditorWidget*>();
        QVERIFY(editorWidget);
        QTRY_VERIFY(editorWidget->width() > 100);
        Point at = editorWidget->controller().viewPoint({1440, 810});
        QTest::mouseDClick(editorWidget, Qt::LeftButton, Qt::NoModifier, QPoint(int(at.x), int(at.y)));
        QTRY_VERIFY(m().propertiesSourceID() == camera_.id);
        SourcePropertiesSheet* s = open(camera_.id);
        QCOMPARE(s->titleLabel()->toolTip(), QStringLiteral("Properties — Desk camera"));
        QCOMPARE(s->kindLabel()->text(), QStringLiteral("Camera"));
        auto* note = s->findChild<QLabel*>(QStringLiteral("propertiesNote"));
        QVERIFY(note);
        QCOMPARE(note->text(), QStringLiteral("Camera sources have no further properties here."));
        QCOMPARE(s->width(), SourcePropertiesSheet::sheetWidth);
        QVERIFY(s->isModal() || s->windowModality() == Qt::WindowModal);
        shoot(QStringLiteral("properties-camera-note"));
        dark(true);
        closeSheet();
        open(camera_.id);
        shoot(QStringLiteral("properties-camera-note-dark"));
        dark(false);

        // Escape closes and lets the property go; Return is Done.
        QTest::keyClick(sheet(), Qt::Key_Escape);
        QTRY_VERIFY(!m().propertiesSourceID());
        open(camera_.id);
        QTest::keyClick(sheet()->nameField(), Qt::Key_Return);
        QTRY_VERIFY(!m().propertiesSourceID());
    }

    void typingTheNameIsOneEditPerKeyAndOneUndoStep() {
        SceneCollection start = m().collection();
        SourceDescriptor unnamed = camera_;
        unnamed.name = "";
        m().updateSource(unnamed, "Setup");
        m().clearHistory();
        SceneCollection before = m().collection();
        SourcePropertiesSheet* s = open(camera_.id);
        int updates = 0;
        connect(&studio_->qtModel(), &qt::QtAppModel::collectionChanged, s, [&] { ++updates; });
        s->nameField()->setFocus();
        QTest::keyClicks(s->nameField(), QStringLiteral("Cam"));
        QTRY_COMPARE(updates, 3);
        QCOMPARE(stored(camera_.id)->name, std::string("Cam"));
        QCOMPARE(m().undoLabel().value_or(""), std::string("Change Source"));
        m().undo();
        QVERIFY(m().collection() == before);
        QTRY_COMPARE(s->nameField()->text(), QString());
        // Blanks stay; retyping what is stored makes no edit.
        QTest::keyClicks(s->nameField(), QStringLiteral(" A "));
        QCOMPARE(stored(camera_.id)->name, std::string(" A "));
        (void)start;
    }

    void aSourceRemovedUnderTheSheetComesBackWithRedo() {
        SceneCollection without = m().collection();
        SourceDescriptor added{Uuid::random(), "Late camera", SourceKind::camera};
        SceneCollection with = without;
        with.sources.push_back(added);
        m().editCollection(with, {"Add Source", std::nullopt});
        SourcePropertiesSheet* s = open(added.id);
        m().undo();
        QTRY_VERIFY(s->findChild<QLabel*>(QStringLiteral("propertiesNote")) == nullptr);
        QCOMPARE(s->titleLabel()->toolTip(), QStringLiteral("Properties — Source"));
        QVERIFY(!s->kindLabel()->isVisible());
        QVERIFY(s->nameField() == nullptr);
        shoot(QStringLiteral("properties-source-removed"));
        dark(true);
        closeSheet();
        s = open(added.id);
        QVERIFY(s->findChild<kit::EmptyStateView*>()->isVisible());
        shoot(QStringLiteral("properties-source-removed-dark"));
        dark(false);
        m().redo();
        QTRY_VERIFY(s->nameField() != nullptr);
        QCOMPARE(s->nameField()->text(), QStringLiteral("Late camera"));
        QCOMPARE(s->kindLabel()->text(), QStringLiteral("Camera"));
    }

    void theScrollAreaFitsItsContentBetween120And600() {
        QCOMPARE(SourcePropertiesSheet::scrollHeight(40), 120);
        QCOMPARE(SourcePropertiesSheet::scrollHeight(300), 300);
        QCOMPARE(SourcePropertiesSheet::scrollHeight(2000), 600);
        SourcePropertiesSheet* s = open(camera_.id);
        QLayout* body = s->scrollArea()->widget()->layout();
        int measured = std::max(body->sizeHint().height(), body->minimumSize().height());
        QTRY_COMPARE(s->scrollArea()->height(), SourcePropertiesSheet::scrollHeight(measured));
        // A body taller than 600 scrolls.
        auto* tall = new props::PropertySection(QStringLiteral("Tall"));
        tall->setMinimumHeight(900);
        s->scrollArea()->widget()->layout()->addWidget(tall);
        tall->show();
        s->refresh();
        QCOMPARE(s->scrollArea()->maximumHeight(), 600);
        QTRY_COMPARE(s->scrollArea()->height(), 600);
        QVERIFY(s->scrollArea()->verticalScrollBar()->maximum() > 0);
    }
};

DIVEZUZ_APP_SUITE(SourcePropertiesIntegration);
#include "SourcePropertiesIntegration.moc"
