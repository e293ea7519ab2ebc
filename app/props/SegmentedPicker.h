#pragma once
/// A row of joined segments of which one is chosen, each showing a symbol or a text.

#include <QWidget>

#include <functional>
#include <vector>

class QButtonGroup;
class QToolButton;

namespace divezuz::props {

class SegmentedPicker : public QWidget {
    Q_OBJECT
public:
    struct Segment {
        QString text;   ///< shown when there is no symbol; also the accessible name
        QString symbol; ///< empty for a text segment
    };
    /// `choose` receives the index of a segment the user picks that was not chosen before.
    SegmentedPicker(const std::vector<Segment>& segments, int width, std::function<void(int)> choose,
                    QWidget* parent = nullptr);

    /// Shows segment `index` as chosen (none for −1) without reporting it.
    void showChosen(int index);
    int chosen() const { return chosen_; }
    QToolButton* segment(int index) const;

private:
    QButtonGroup* group_;
    std::function<void(int)> choose_;
    int chosen_ = -1;
};

} // namespace divezuz::props
