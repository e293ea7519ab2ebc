#pragma once
/// Whether X reports a top-level window as fully covered by other windows. Qt's X11 windows do not ask
/// the server for VisibilityNotify, so a covered window stays "exposed" to Qt; this filter asks for it
/// on the windows it watches and keeps the last state. Exact on a server without a compositing window
/// manager; a compositing one reports every window as visible.

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QPointer>
#include <QWindow>

#include <map>

namespace divezuz::window {

class X11Visibility : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    /// The one filter of the process, installed on first use; it watches nothing off X11.
    static X11Visibility& shared();

    /// Starts listening to the window's visibility; a window already watched is left as it is.
    void watch(QWindow* window);
    /// The server said the window is fully obscured, and has not said otherwise since.
    bool isObscured(const QWindow* window) const;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

signals:
    void changed(QWindow* window);

private:
    X11Visibility();

    struct Watched {
        QPointer<QWindow> window;
        bool obscured = false;
    };
    std::map<unsigned, Watched> windows_; // by X window id
};

} // namespace divezuz::window
