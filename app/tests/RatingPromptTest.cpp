// The rating prompt over a window, with a real rating record: stars, the feedback face, the backdrop,
// the mail link, and a fresh card for every showing.
#include "AppTestSupport.h"

#include "app/model/RatingManager.h"
#include "app/prompts/PromptTexts.h"
#include "app/prompts/RatingPrompt.h"
#include "app/qt/QtMainQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/TempDir.h"

#include <QAbstractButton>
#include <QPlainTextEdit>
#include <QTest>

using namespace divezuz;
using namespace divezuz::prompts;

namespace {

// A real rating record and a prompt joined as in the app: a change to the record refreshes the
// prompt, which writes the user's answer back. Members go in reverse order, so the window and its
// prompt are destroyed before the record, the queue and the folder that holds the defaults file.
struct RatingFixture {
    testing::TempDir folder;
    qt::QtMainQueue queue;
    std::shared_ptr<RatingManager> rating = std::make_shared<RatingManager>(
        queue, std::make_shared<UserDefaults>(folder.path() / "defaults.json"));
    // Takes the links the prompt asks to open, so no mail program starts during a test.
    std::vector<QUrl> opened;
    QWidget window;
    RatingPrompt* prompt = nullptr;

    RatingFixture() {
        window.resize(900, 600);
        PromptServices services;
        services.rating = rating;
        services.openUrl = [this](const QUrl& url) { opened.push_back(url); };
        prompt = new RatingPrompt(services, &window);
        // Without this, setShowPrompt() would change the record but leave the prompt as it was.
        // The tests check visibility right after that call, so the change has to arrive without a
        // turn of the event loop.
        rating->setOnChange([this] { prompt->refresh(); });
        // isVisible() is true only while the parents are shown too, so the window has to be up
        // before any check.
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);
    }
};

} // namespace

class RatingPromptTest : public QObject {
    Q_OBJECT
private slots:
    // One star takes the singular, and the space in the subject is encoded as %20.
    void texts() {
        QCOMPARE(starLabel(1), std::string("1 star"));
        QCOMPARE(starLabel(5), std::string("5 stars"));
        QCOMPARE(feedbackMailto("help@example.org"),
                 std::string("mailto:help@example.org?subject=Divezuz%20feedback"));
    }

    void highRatingRecordsAtOnce() {
        RatingFixture f;
        f.rating->setShowPrompt(true);
        QVERIFY(f.prompt->isVisible());
        QVERIFY(!f.prompt->submit()->isVisible());
        apptest::saveScreenshot(f.window, QStringLiteral("rating-stars"));
        // The submit button appears with the first star. A later star replaces the earlier one, so
        // 2 and then 5 submits 5.
        f.prompt->star(2)->click();
        QVERIFY(f.prompt->submit()->isVisible());
        f.prompt->star(5)->click();
        QCOMPARE(f.prompt->star(5)->accessibleName(), QStringLiteral("5 stars"));
        apptest::saveScreenshot(f.window, QStringLiteral("rating-five"));
        f.prompt->submit()->click();
        QVERIFY(f.rating->state().hasRated);
        // A high rating sets hasRated and leaves no feedback entry, for nothing was asked.
        QVERIFY(f.rating->state().feedback.empty());
        QVERIFY(!f.prompt->isVisible());
    }

    void lowRatingAsksWhy() {
        RatingFixture f;
        f.rating->setShowPrompt(true);
        f.prompt->star(3)->click();
        // Three stars turn the card to its feedback face instead of closing it. Nothing is
        // recorded until the done button, as the empty feedback list shows.
        f.prompt->submit()->click();
        QVERIFY(f.prompt->asksWhy());
        QVERIFY(f.rating->state().feedback.empty());
        f.prompt->emailUs()->click();
        QCOMPARE(f.opened.size(), std::size_t(1));
        // Compares the encoded form, where a subject encoded twice would show up as %2520.
        QCOMPARE(QString::fromUtf8(f.opened[0].toEncoded()),
                 QStringLiteral("mailto:support@divezuz.app?subject=Divezuz%20feedback"));
        // Opening the mail link does not end the prompt; the note can still be written and sent.
        QVERIFY(f.prompt->isVisible());
        f.prompt->note()->setPlainText(QStringLiteral("More transitions"));
        apptest::saveScreenshot(f.window, QStringLiteral("rating-feedback"));
        f.prompt->done()->click();
        QCOMPARE(f.rating->state().feedback.size(), std::size_t(1));
        QCOMPARE(f.rating->state().feedback[0].stars, std::int64_t(3));
        QCOMPARE(f.rating->state().feedback[0].note, std::string("More transitions"));
        QVERIFY(!f.prompt->isVisible());

        // The next showing starts afresh.
        f.rating->setShowPrompt(true);
        // Zero means that no star is chosen; the 3 from the last showing must not come back.
        QCOMPARE(f.prompt->stars(), 0);
        QVERIFY(!f.prompt->asksWhy());
        QVERIFY(f.prompt->note()->toPlainText().isEmpty());
    }

    void backdropDismisses() {
        RatingFixture f;
        f.rating->setShowPrompt(true);
        f.prompt->star(2)->click();
        f.prompt->submit()->click();
        // The point is in the prompt's own coordinates, near its corner and off the card. The
        // click counts as one dismissal and drops the two stars already submitted, since the
        // feedback step was not finished.
        QTest::mouseClick(f.prompt, Qt::LeftButton, {}, QPoint(10, 10));
        QVERIFY(!f.prompt->isVisible());
        QCOMPARE(f.rating->state().dismissals, std::int64_t(1));
        QVERIFY(f.rating->state().feedback.empty());
    }
};

DIVEZUZ_APP_SUITE(RatingPromptTest);
#include "RatingPromptTest.moc"
