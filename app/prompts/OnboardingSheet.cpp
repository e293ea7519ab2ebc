/*
 * Builds the welcome as a single page and closes it once the user starts. The numbered steps are
 * laid out in a loop over onboardingSteps, so their wording changes there and not here. The button
 * and Return both lead to completeOnboarding, which saves the flag in the settings and accepts the
 * dialog. Since the base class ignores reject, that is how the sheet is meant to end.
 */
#include "app/prompts/OnboardingSheet.h"

#include "app/kit/BrandIcon.h"
#include "app/kit/Icons.h"
#include "app/kit/KitButton.h"
#include "app/kit/Theme.h"
#include "app/live/LabelRole.h"
#include "app/model/AppModel.h"
#include "app/prompts/PromptTexts.h"
#include "app/qt/QtAppModel.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace divezuz::prompts {

using kit::Theme;
using kit::ThemeColor;
using kit::ThemeFont;

namespace {

/// The step number on an accent-filled circle.
class StepBadge : public QWidget {
public:
    // The equal fixed sides are what make the ellipse in paintEvent a circle.
    explicit StepBadge(int number) : number_(number) { setFixedSize(28, 28); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // No pen, so the circle gets no outline. Text is drawn with the pen, so one must be set
        // again before the number or it would not appear.
        p.setPen(Qt::NoPen);
        p.setBrush(Theme::color(ThemeColor::accentFill));
        p.drawEllipse(rect());
        // A copy, so making it bold leaves the theme's own font as it was.
        QFont font = Theme::font(ThemeFont::label);
        font.setBold(true);
        p.setFont(font);
        p.setPen(Theme::color(ThemeColor::onAccent));
        p.drawText(rect(), Qt::AlignCenter, QString::number(number_));
    }

private:
    int number_;
};

} // namespace

OnboardingSheet::OnboardingSheet(qt::QtAppModel& model, QWidget* parent)
    : PromptSheet(parent), model_(model) {
    setObjectName(QStringLiteral("onboarding"));
    setWindowTitle(QStringLiteral("Welcome to Divezuz"));
    setFixedWidth(560);
    // The labels and buttons below are created without a parent. They get one when their layouts
    // join this column, which is installed on the sheet, and the sheet then deletes them.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(18);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    auto* symbol = new QLabel;
    symbol->setPixmap(kit::Icons::pixmap(QStringLiteral("dot.radiowaves.left.and.right"),
                                         Theme::color(ThemeColor::accent), 30, devicePixelRatioF()));
    header->addWidget(symbol);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(promptText(QStringLiteral("Welcome to Divezuz"), ThemeFont::title));
    titles->addWidget(
        promptText(QStringLiteral("One studio, live on every platform at once, in landscape or portrait."),
                   ThemeFont::body, QStringLiteral("secondary")));
    header->addLayout(titles, 1);
    column->addLayout(header);

    auto* platforms = new QWidget;
    auto* icons = new QHBoxLayout(platforms);
    icons->setContentsMargins(0, 0, 0, 0);
    icons->setSpacing(8);
    // The accessible name below spells out the same platforms in the same order. Change both
    // together, or a screen reader will announce a different list from the one on display.
    for (Platform p : {Platform::youtube, Platform::twitch, Platform::kick, Platform::tiktok,
                       Platform::instagram, Platform::facebook})
        icons->addWidget(new kit::BrandIcon(p, 26));
    // Takes up the spare width so the icons stay together on the left.
    icons->addStretch(1);
    platforms->setAccessibleName(QStringLiteral("YouTube, Twitch, Kick, TikTok, Instagram and Facebook"));
    column->addWidget(platforms);

    auto* steps = new QVBoxLayout;
    steps->setSpacing(12);
    for (const auto& step : onboardingSteps()) {
        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        row->addWidget(new StepBadge(step.number), 0, Qt::AlignTop);
        auto* words = new QVBoxLayout;
        words->setSpacing(2);
        // A string_view need not end in a null character, so the length is passed along with the
        // data. fromUtf8 makes its own copy.
        words->addWidget(promptText(QString::fromUtf8(step.title.data(), qsizetype(step.title.size())),
                                    ThemeFont::headline));
        words->addWidget(promptText(QString::fromUtf8(step.text.data(), qsizetype(step.text.size())),
                                    ThemeFont::body, QStringLiteral("secondary")));
        // The words get what the badge and the gap leave: 560 less 48 for margins, 28 for the
        // badge and 12 for spacing is 472 pixels, and longer text wraps there.
        row->addLayout(words, 1);
        steps->addLayout(row);
    }
    column->addLayout(steps);
    column->addWidget(promptText(
        QStringLiteral("Stream keys stay in this computer's keyring. Divezuz never sees your passwords."),
        ThemeFont::caption, QStringLiteral("secondary")));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    start_ =
        new kit::PrimaryButton(QStringLiteral("Get Started"), ThemeColor::accentFill, ThemeColor::onAccent);
    start_->setObjectName(QStringLiteral("getStarted"));
    connect(start_, &QAbstractButton::clicked, this, &OnboardingSheet::completeOnboarding);
    buttons->addWidget(start_);
    column->addLayout(buttons);
}

// The flag is stored before accept(), so whatever reacts to the sheet finishing already finds
// onboarding marked as done.
void OnboardingSheet::completeOnboarding() {
    AppModel& m = model_.model();
    m.updateSettings([](Settings& s) { s.onboardingDone = true; });
    accept();
}

} // namespace divezuz::prompts
