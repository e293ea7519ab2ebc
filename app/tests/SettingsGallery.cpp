// The settings window, the prompts and the menu-bar panel under the direction this process started
// with, in both appearances. SettingsDirectionsIntegration runs it once per direction in a child.
#include "AppTestSupport.h"

#include "app/kit/Appearance.h"
#include "app/kit/Theme.h"
#include "app/menubar/MenuBarPanel.h"
#include "app/model/AppModel.h"
#include "app/model/RatingManager.h"
#include "app/prompts/ForcedUpdateSheet.h"
#include "app/prompts/OnboardingSheet.h"
#include "app/prompts/RatingPrompt.h"
#include "app/qt/QtMainQueue.h"
#include "app/settings/SettingsWindow.h"
#include "app/shell/Studio.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/TempDir.h"

#include <QAbstractButton>
#include <QTest>

using namespace divezuz;

// Saves one picture per surface and appearance, named from the direction, the appearance and the
// surface. One studio and one rating manager serve both passes, while the panel, sheets and prompt
// host are built anew in each. Nothing compares pixels: a pass fails only when a window is not
// exposed.
class SettingsGallery : public QObject {
    Q_OBJECT
private slots:
    void bothAppearances() {
        testing::TempDir root;
        shell::Studio::Options options;
        options.launch.fresh = true;
        options.launch.freshRoot = root.path();
        options.renderer = ImageContext::Renderer::cpu;
        shell::Studio studio(std::move(options));
        QString direction = QString::fromLatin1(toString(kit::Theme::direction().id).data());
        qt::QtMainQueue queue;
        // The rating state gets its own file in the temporary folder, apart from the studio's
        // defaults. The manager is made before the loop, so whatever a pass leaves set on it
        // carries into the next one.
        auto rating =
            std::make_shared<RatingManager>(queue, std::make_shared<UserDefaults>(root / "rating.json"));
        for (bool dark : {false, true}) {
            studio.appearance().apply(dark ? kit::AppearanceSetting::dark : kit::AppearanceSetting::light);
            QString prefix = QStringLiteral("gallery-%1-%2-").arg(direction, dark ? "dark" : "light");
            settings::SettingsWindow& window = studio.openSettings();
            for (const char* tab : {"general", "audio", "hotkeys"}) {
                window.selectTab(tab);
                QVERIFY(QTest::qWaitForWindowExposed(&window));
                QTest::qWait(50);
                apptest::saveScreenshot(window, prefix + QString::fromLatin1(tab));
            }
            QWidget panel;
            // The panel owns this widget through its parent pointer and deletes it at the end of
            // the pass. No layout places it, so the panel is sized from its size hint by hand.
            auto* content = new menubar::MenuBarPanel(studio.qtModel(), {}, &panel);
            panel.resize(content->sizeHint());
            panel.show();
            QVERIFY(QTest::qWaitForWindowExposed(&panel));
            QTest::qWait(50);
            apptest::saveScreenshot(*content, prefix + QStringLiteral("menubar"));

            prompts::OnboardingSheet onboarding(studio.qtModel());
            onboarding.show();
            QVERIFY(QTest::qWaitForWindowExposed(&onboarding));
            QTest::qWait(50);
            apptest::saveScreenshot(onboarding, prefix + QStringLiteral("onboarding"));
            onboarding.completeOnboarding();

            prompts::ForcedUpdateSheet update(UpdateRequirement{"200", std::string("2.1")},
                                              std::string("2.0"), {});
            update.show();
            QVERIFY(QTest::qWaitForWindowExposed(&update));
            QTest::qWait(50);
            apptest::saveScreenshot(update, prefix + QStringLiteral("update"));

            QWidget host;
            host.resize(700, 480);
            prompts::PromptServices services;
            services.rating = rating;
            auto* prompt = new prompts::RatingPrompt(services, &host);
            // The callback is in place before the prompt is switched on, so that change reaches
            // refresh(). It holds a plain pointer to a widget that dies with the host.
            rating->setOnChange([prompt] { prompt->refresh(); });
            host.show();
            QVERIFY(QTest::qWaitForWindowExposed(&host));
            rating->setShowPrompt(true);
            prompt->star(4)->click();
            QTest::qWait(50);
            apptest::saveScreenshot(host, prefix + QStringLiteral("rating"));
            // The manager outlives the prompt, so the callback is dropped first. Hiding the prompt
            // for the next pass then calls nothing, and no pointer to the deleted widget stays
            // behind.
            rating->setOnChange({});
            rating->setShowPrompt(false);
        }
    }
};

DIVEZUZ_APP_SUITE(SettingsGallery);
#include "SettingsGallery.moc"
