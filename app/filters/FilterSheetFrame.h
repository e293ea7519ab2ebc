#pragma once
/// What the audio and video filter sheets share around their contents: the fixed-size modal frame,
/// the header with the title, the list pane beside the right pane, the footer with "Done", and
/// Return as Done except inside a text field.

#include "app/kit/Theme.h"
#include "platform/foundation/Uuid.h"

#include <QDialog>

class QHBoxLayout;
class QLabel;
class QAbstractButton;

namespace divezuz::qt {
class QtAppModel;
}

namespace divezuz::filters {

class FilterListPane;

class FilterSheetFrame : public QDialog {
    Q_OBJECT
public:
    QLabel* titleLabel() const { return title_; }
    QAbstractButton* doneButton() const { return done_; }
    FilterListPane* listPane() const { return pane_; }

protected:
    FilterSheetFrame(qt::QtAppModel& model, Uuid source, QSize size, QString titlePrefix, QWidget* parent);
    /// Places the list pane and the right pane; called once by the sheet's constructor.
    void setPanes(FilterListPane* list, QWidget* right);
    /// The title as "<prefix><source name>", or "<prefix>Source" once the source is gone.
    void refreshTitle();

    QHBoxLayout* header() const { return header_; }
    QHBoxLayout* footer() const { return footer_; }
    void keyPressEvent(QKeyEvent* event) override;

    qt::QtAppModel& model_;
    Uuid source_;

private:
    QString prefix_;
    QLabel* title_;
    QHBoxLayout* header_;
    QHBoxLayout* body_;
    QHBoxLayout* footer_;
    QAbstractButton* done_;
    FilterListPane* pane_ = nullptr;
};

/// A label's text in a theme colour.
void tint(QWidget* widget, kit::ThemeColor token);

} // namespace divezuz::filters
