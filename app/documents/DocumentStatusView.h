#pragma once
/// The one-line outcome of an import, export or delete: a symbol and the sentence (warning coloured
/// for a failure), and "Show in File Manager" when something was written.

#include "app/documents/DocumentStatus.h"

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace divezuz::live {
class SymbolView;
}

namespace divezuz::documents {

class DocumentStatusView : public QWidget {
    Q_OBJECT
public:
    explicit DocumentStatusView(QWidget* parent = nullptr);

    void setStatus(const DocumentStatus& status);
    const DocumentStatus& status() const { return status_; }
    QLabel* textLabel() const { return text_; }
    /// Null while there is nothing to show.
    QPushButton* revealButton() const;

    /// Shows a file in the file manager; replaceable by tests.
    std::function<void(const QString& path)> reveal;

protected:
    void changeEvent(QEvent* event) override;

private:
    void restyle();

    DocumentStatus status_;
    live::SymbolView* symbol_;
    QLabel* text_;
    QPushButton* show_;
};

} // namespace divezuz::documents
