#pragma once
/// A plug-in's own interface in a tool window of its own, at most one per filter: opening it again
/// raises the first. Closing it saves the plug-in's state into the document; it closes by itself
/// when its filter leaves the chain.

#include "VavirAzozuzOda/model/AudioFilterSpec.h"

#include <QWidget>

#include <functional>
#include <memory>

class QTimer;

namespace divezuz {
class AudioUnitProcessor;
class Lv2Editor;
} // namespace divezuz

namespace divezuz::qt {
class QtAppModel;
}

namespace divezuz::filters {

class PluginWindow : public QWidget {
    Q_OBJECT
public:
    enum class Opened { shown, raised, noInterface };
    /// Raises the filter's window when one is open; otherwise embeds the plug-in's interface in a new
    /// window titled `title` whose closing runs `onClose`.
    static Opened open(qt::QtAppModel& model, const Uuid& source, const Uuid& filter,
                       std::shared_ptr<AudioUnitProcessor> processor, const QString& title,
                       std::function<void()> onClose);
    /// The open window of a filter, or null.
    static PluginWindow* of(const Uuid& filter);
    ~PluginWindow() override;

    std::uint64_t interfaceWindow() const;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    PluginWindow(qt::QtAppModel& model, Uuid source, Uuid filter, std::function<void()> onClose);

    qt::QtAppModel& model_;
    Uuid source_;
    Uuid filter_;
    std::function<void()> onClose_;
    std::unique_ptr<Lv2Editor> editor_;
    QTimer* idle_;
};

} // namespace divezuz::filters
