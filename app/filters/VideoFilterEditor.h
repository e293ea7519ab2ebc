#pragma once
/// The settings of one video filter: a row per option, colour and number of its kind, the file row
/// and, while its file fails to load, a warning, then the kind's help line. The rows keep nothing:
/// they show the filter the sheet hands them and report each change as an edit of it.

#include "VavirAzozuzOda/filters/FilterFileStatus.h"
#include "VavirAzozuzOda/model/FilterSpec.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <string>

class QGridLayout;
class QLabel;

namespace divezuz::filters {

class VideoFilterEditor : public QWidget {
    Q_OBJECT
public:
    /// One edit of the filter: its label, coalescing key and change.
    using Edit = std::function<void(std::string label, std::optional<std::string> key,
                                    std::function<void(FilterSpec&)> change)>;
    VideoFilterEditor(const FilterSpec& filter, Edit edit, std::function<void()> reset,
                      std::function<void()> chooseFile, QWidget* parent = nullptr);

    /// The filter as the document holds it now, with its file's load status.
    void setFilter(const FilterSpec& filter, const FilterFileStatus& status);
    const FilterSpec& filter() const { return filter_; }
    /// The warning under the file row, when its file failed.
    QLabel* warning() const { return warning_; }

    /// The number a slider position stores.
    void slide(std::string_view key, double position);

private:
    void build();
    void display(const FilterFileStatus& status);

    FilterSpec filter_;
    Edit edit_;
    std::function<void()> reset_;
    std::function<void()> chooseFile_;
    QGridLayout* grid_ = nullptr;
    QLabel* name_ = nullptr;
    QLabel* kindName_ = nullptr;
    QLabel* file_ = nullptr;
    QLabel* warning_ = nullptr;
    QWidget* warningRow_ = nullptr;
    bool showing_ = false;
};

} // namespace divezuz::filters
