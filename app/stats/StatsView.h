#pragma once
/// The content of the "Stats" window: system, canvases, encoders, outputs and audio, destinations
/// and the recording disk, as the model's statistics give them. While it is on screen the model's
/// statistics tick every second.

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <optional>

class QGridLayout;
class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace divezuz::qt {
class QtAppModel;
}

namespace divezuz::stats {

class StatsView : public QWidget {
    Q_OBJECT
public:
    explicit StatsView(qt::QtAppModel& model, QWidget* parent = nullptr);
    ~StatsView() override;

    void refresh();
    /// Wide enough for every table with its names whole.
    QSize sizeHint() const override;
    /// The recording folder's free bytes as last read; none until a read answered or when unreadable.
    std::optional<std::int64_t> freeBytes() const { return freeBytes_; }
    /// Reads taken so far.
    int freeSpaceReads() const { return freeReads_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QVBoxLayout* addSection(const QString& title, const QString& name);
    void fillSystem();
    void fillCanvases();
    void fillEncoders();
    void fillOutputs();
    void fillDestinations();
    void fillDisk();
    /// Each source that shows nothing (or whose filter has no effect), and why.
    void fillSources();
    /// Asks a worker for the free space; the answer comes back to this view on the main thread.
    void readFreeSpace();
    void widenForNewTables();

    qt::QtAppModel& model_;
    QScrollArea* scroll_ = nullptr;
    int widestHint_ = 0;
    QVBoxLayout* sections_;
    QVBoxLayout* system_ = nullptr;
    QVBoxLayout* canvases_ = nullptr;
    QVBoxLayout* encoders_ = nullptr;
    QVBoxLayout* outputs_ = nullptr;
    QVBoxLayout* destinations_ = nullptr;
    QVBoxLayout* disk_ = nullptr;
    QVBoxLayout* sources_ = nullptr;
    std::optional<std::int64_t> freeBytes_;
    bool readPending_ = false;
    int freeReads_ = 0;
};

} // namespace divezuz::stats
