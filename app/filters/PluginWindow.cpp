/*
 * Embeds a plug-in's own interface in a native top-level window. open() raises the window already
 * registered for a filter or creates, sizes and registers a new one, then drives the interface
 * from a timer. Closing by the user, by the interface or because the filter left its chain runs
 * through closeEvent(), which calls the close callback before the interface is released.
 */
#include "app/filters/PluginWindow.h"

#include "VavirAzozuzOda/audio/Lv2Editor.h"
#include "app/model/AppModel.h"
#include "app/qt/QtAppModel.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QTimer>
#include <qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <utility>

namespace divezuz::filters {

namespace {

/// Main thread only.
std::map<Uuid, PluginWindow*>& openWindows() {
    static std::map<Uuid, PluginWindow*> windows;
    return windows;
}

bool inChain(AppModel& model, const Uuid& source, const Uuid& filter) {
    const SourceDescriptor* s = model.collection().source(source);
    return s && s->audioFilters &&
           std::ranges::find(*s->audioFilters, filter, &AudioFilterSpec::id) != s->audioFilters->end();
}

/// The size the interface gave its own window, or an empty size.
QSize interfaceSize(std::uint64_t id) {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    // Away from X11, or without a window id, the size is empty and the caller keeps its default.
    if (!x11 || !id) return {};
    xcb_connection_t* connection = x11->connection();
    auto* reply =
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, xcb_drawable_t(id)), nullptr);
    if (!reply) return {};
    QSize size(reply->width, reply->height);
    // xcb allocates replies with malloc and leaves freeing them to the caller.
    std::free(reply);
    return size;
}

} // namespace

PluginWindow::PluginWindow(qt::QtAppModel& model, Uuid source, Uuid filter, std::function<void()> onClose)
    : QWidget(nullptr, Qt::Tool), model_(model), source_(source), filter_(filter),
      onClose_(std::move(onClose)), idle_(new QTimer(this)) {
    setObjectName(QStringLiteral("pluginWindow"));
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_NativeWindow);
    // The interface is another toolkit's window: it paints itself, Qt paints nothing under it.
    setAttribute(Qt::WA_NoSystemBackground);
    connect(&model_, &qt::QtAppModel::collectionChanged, this, [this] {
        if (!inChain(model_.model(), source_, filter_)) close();
    });
    // Without a model there is nothing to save into: the window just goes.
    connect(&model_, &QObject::destroyed, this, [this] {
        onClose_ = nullptr;
        delete this;
    });
}

PluginWindow::~PluginWindow() {
    auto& windows = openWindows();
    // A window whose interface failed to open was not registered, and one deleted without a close
    // event still is, so the entry is erased only if it points to this window.
    if (auto it = windows.find(filter_); it != windows.end() && it->second == this) windows.erase(it);
}

PluginWindow* PluginWindow::of(const Uuid& filter) {
    auto& windows = openWindows();
    auto it = windows.find(filter);
    return it == windows.end() ? nullptr : it->second;
}

PluginWindow::Opened PluginWindow::open(qt::QtAppModel& model, const Uuid& source, const Uuid& filter,
                                        std::shared_ptr<AudioUnitProcessor> processor, const QString& title,
                                        std::function<void()> onClose) {
    if (PluginWindow* open = of(filter)) {
        open->raise();
        open->activateWindow();
        return Opened::raised;
    }
    auto* window = new PluginWindow(model, source, filter, std::move(onClose));
    // winId() supplies the native window the interface is placed in, which has to exist before the
    // editor opens.
    window->editor_ = Lv2Editor::open(std::move(processor), window->winId());
    if (!window->editor_) {
        window->onClose_ = nullptr;
        delete window;
        return Opened::noInterface;
    }
    QSize size(520, 360);
    // Both sides must exceed 1 pixel: an interface reporting 1 by 400 gets 520 by 360.
    if (QSize own = interfaceSize(window->editor_->window()); own.width() > 1 && own.height() > 1) size = own;
    window->resize(size);
    window->setWindowTitle(title);
    openWindows()[filter] = window;
    connect(window->idle_, &QTimer::timeout, window, [window] {
        // A false result from idle() ends the window along with its interface. The timer asks
        // about 30 times a second.
        if (window->editor_ && !window->editor_->idle()) window->close();
    });
    window->idle_->start(33);
    window->show();
    window->raise();
    window->activateWindow();
    return Opened::shown;
}

std::uint64_t PluginWindow::interfaceWindow() const {
    return editor_ ? editor_->window() : 0;
}

void PluginWindow::closeEvent(QCloseEvent* event) {
    idle_->stop();
    // The callback is taken out before it runs, so a second close event finds nothing to call. It
    // runs while the editor still exists.
    if (auto close = std::exchange(onClose_, nullptr)) close();
    editor_.reset();
    // Deletion on close is deferred by Qt, so the entry goes now; otherwise of() could return a
    // window that is already closing.
    openWindows().erase(filter_);
    QWidget::closeEvent(event);
}

} // namespace divezuz::filters
