#pragma once
/// The stylesheet role of a label ("secondary", "warn" …), applied at once.

#include <QStyle>
#include <QWidget>

namespace divezuz::live {

inline void setRole(QWidget* widget, const QString& role) {
    if (widget->property("role").toString() == role) {
        return;
    }
    widget->setProperty("role", role);
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
}

} // namespace divezuz::live
