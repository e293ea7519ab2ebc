#pragma once
/// The message laid over an empty scene's picture; clicks pass through to the canvas editor beneath.

#include <QWidget>

class QLabel;

namespace divezuz::window {

class EmptySceneHint : public QWidget {
    Q_OBJECT
public:
    explicit EmptySceneHint(QWidget* parent = nullptr);

    static QString title() { return QStringLiteral("This scene is empty"); }
    static QString message() {
        return QStringLiteral("Add a camera, your screen, an image or text with Add Source in the sidebar.");
    }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QLabel* text_ = nullptr;
};

} // namespace divezuz::window
