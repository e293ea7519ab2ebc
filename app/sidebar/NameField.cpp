/*
 * Sets up a frameless line edit with the shared rename placeholder and body font; the object name
 * tells its uses apart.
 */
#include "app/sidebar/NameField.h"

#include "app/kit/Theme.h"
#include "app/live/QtText.h"
#include "app/sidebar/SceneListRules.h"

namespace divezuz::sidebar {

NameField::NameField(const QString& objectName, QWidget* parent) : QLineEdit(parent) {
    setObjectName(objectName);
    setPlaceholderText(live::qs(renamePlaceholder));
    setFont(kit::Theme::font(kit::ThemeFont::body));
    setFrame(false);
}

} // namespace divezuz::sidebar
