#pragma once
/// What a list shows when it has nothing: a tinted symbol, a title, a wrapping message and actions.

#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace divezuz::kit {

class EmptyStateView : public QWidget {
    Q_OBJECT
public:
    /// `actions` (may be null) is placed under the texts and owned by the view.
    EmptyStateView(const QString& symbol, const QString& title, const QString& message,
                   QWidget* actions = nullptr, QWidget* parent = nullptr);

    QLabel* messageLabel() const { return message_; }

private:
    QLabel* message_;
};

} // namespace divezuz::kit
