#pragma once
/// The rating prompt laid over the main window while the rating record asks for it: a dimmed backdrop
/// (a click on it dismisses) and a card with five stars; one to three stars turn it into a short feedback
/// form whose note stays on this computer.

#include "app/prompts/PromptServices.h"

#include <QWidget>

#include <array>

class QAbstractButton;
class QLabel;
class QPlainTextEdit;
class QStackedWidget;

namespace divezuz::prompts {

class RatingPrompt : public QWidget {
    Q_OBJECT
public:
    /// Covers `host` and follows the rating record's `showPrompt`.
    RatingPrompt(PromptServices services, QWidget* host);

    /// Follows the record: shows a fresh card when the prompt is asked for, hides when it is not.
    void refresh();

    int stars() const { return stars_; }
    bool asksWhy() const { return askWhy_; }
    QAbstractButton* star(int n) const { return starButtons_.at(static_cast<std::size_t>(n - 1)); }
    QAbstractButton* notNow() const { return notNow_; }
    QAbstractButton* submit() const { return submit_; }
    QAbstractButton* emailUs() const { return email_; }
    QAbstractButton* done() const { return done_; }
    QPlainTextEdit* note() const { return note_; }
    QWidget* card() const { return card_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void choose(int stars);
    void submitRating();
    void reset();

    PromptServices services_;
    QWidget* card_ = nullptr;
    QStackedWidget* faces_ = nullptr;
    std::array<QAbstractButton*, 5> starButtons_{};
    QAbstractButton* notNow_ = nullptr;
    QAbstractButton* submit_ = nullptr;
    QAbstractButton* email_ = nullptr;
    QAbstractButton* done_ = nullptr;
    QPlainTextEdit* note_ = nullptr;
    int stars_ = 0;
    bool askWhy_ = false;
    bool shown_ = false;
};

} // namespace divezuz::prompts
