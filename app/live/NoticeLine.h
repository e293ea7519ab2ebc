#pragma once
/// One line of status under the destination list: a saved replay, the disk running low, a stage of the
/// stream that can't keep up, or the upload the planned stream needs, whichever comes first; nothing
/// otherwise.

#include "app/live/LiveRules.h"
#include "app/live/ToastLifetime.h"

#include <QWidget>

#include <memory>
#include <optional>

class QLabel;

namespace divezuz::qt {
class QtAppModel;
}

namespace divezuz::live {

class SymbolView;

class NoticeLine : public QWidget {
    Q_OBJECT
public:
    explicit NoticeLine(qt::QtAppModel& model, QWidget* parent = nullptr);

    void refresh();
    /// The notice shown now, if any.
    const std::optional<Notice>& shown() const { return shown_; }
    QString text() const;

    /// At most this many lines show (two for a saved replay's), so that a long notice never crowds out the
    /// destinations above it; the whole text is the tooltip and the spoken label.
    static constexpr int maximumLines = 3;
    QLabel* textLabel() const { return text_; }

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    /// Shows the notice in the lines there are room for.
    void fitText();
    /// The line is on screen while the panel holding it is.
    bool onScreen() const;

    qt::QtAppModel& model_;
    SymbolView* symbol_;
    QLabel* text_;
    std::optional<Notice> shown_;
    int lines_ = maximumLines;
    std::unique_ptr<ToastLifetime> toast_;
};

} // namespace divezuz::live
