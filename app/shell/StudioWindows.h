#pragma once
/// The studio's windows by identifier ("main", "stats", "chat", "menubar-preview"): opening one that
/// is already open brings it forward instead of making a second.

#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>
#include <map>

namespace divezuz::shell {

struct WindowDeclaration {
    QString identifier;
    QString title;
    QSize defaultSize; ///< empty: sized by its content
    QSize minimumSize; ///< empty: none
    /// Builds the window's content when it opens; later issues replace the stand-ins.
    std::function<QWidget*()> content;
};

class StudioWindows {
public:
    /// Declares the auxiliary windows with their stand-in contents.
    StudioWindows();

    void declare(WindowDeclaration declaration);
    /// Replaces the content a declared window gets the next time it is made.
    void setContent(const QString& identifier, std::function<QWidget*()> content);
    /// Registers the main window, made by the shell.
    void setMainWindow(QWidget* window) { open_[QStringLiteral("main")] = window; }

    /// Opens or brings forward; null for an unknown identifier.
    QWidget* open(const QString& identifier);
    /// The open window, or null.
    QWidget* find(const QString& identifier) const;
    const std::map<QString, WindowDeclaration>& declarations() const { return declared_; }

    /// Called each time a window is shown, with its identifier (usage statistics' screen views).
    std::function<void(const QString&)> onShown;

private:
    std::map<QString, WindowDeclaration> declared_;
    std::map<QString, QPointer<QWidget>> open_;
};

} // namespace divezuz::shell
