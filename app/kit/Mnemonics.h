#pragma once
/// The underlined letters of menu items: each item of a menu has one of its own, as on the desktops'
/// programs, and texts shown outside a menu leave it out.

#include <QChar>
#include <QString>

class QMenu;

namespace divezuz::kit {

/// `text` as it reads outside a menu: a lone & dropped, && shown as &.
QString withoutMnemonic(const QString& text);

/// A name from the user's data (a scene, a collection, a display) as a menu shows it: its & doubled, so
/// it shows as itself and underlines nothing.
QString literalMenuText(const QString& text);

/// The letter marked in `text` (upper case), or a null QChar.
QChar mnemonicOf(const QString& text);

/// Gives each item and submenu of `menu` that has no letter the first letter of one of its words that no
/// other item of the menu has, else any other free letter or digit of its title.
void giveMnemonics(QMenu& menu);

/// Lets `menu` and every submenu under it, those added later included, fill in the missing letters each
/// time they open; the titles that change with the data get theirs there.
void keepMnemonics(QMenu& menu);

} // namespace divezuz::kit
