#pragma once
/// A region of the main window painted in one palette colour, with an optional hairline rule along
/// its leading or top edge.

#include "app/kit/Theme.h"

#include <QWidget>

namespace divezuz::window {

class PanelRegion : public QWidget {
    Q_OBJECT
public:
    enum class Rule { none, leading, top };
    PanelRegion(kit::ThemeColor fill, Rule rule, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    kit::ThemeColor fill_;
    Rule rule_;
};

} // namespace divezuz::window
