#pragma once
/// The inline name field of a scene or layer row: plain, in the body type, "Name" when empty.

#include <QLineEdit>

namespace divezuz::sidebar {

class NameField : public QLineEdit {
    Q_OBJECT
public:
    NameField(const QString& objectName, QWidget* parent);
};

} // namespace divezuz::sidebar
