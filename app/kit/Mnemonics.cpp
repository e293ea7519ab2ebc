#include "app/kit/Mnemonics.h"

#include <QAction>
#include <QMenu>
#include <QVariant>
#include <QWidgetAction>

#include <set>
#include <vector>

namespace divezuz::kit {

namespace {

constexpr const char* keptProperty = "divezuzMnemonicsKept";

/// Where the marked letter of `text` is, or -1.
qsizetype mnemonicIndex(const QString& text) {
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != u'&') continue;
        if (text[i + 1] != u'&') return i + 1;
        ++i;
    }
    return -1;
}

/// The letters `text` could be marked at: the starts of its words first, then its other letters and digits.
std::vector<qsizetype> candidates(const QString& text) {
    std::vector<qsizetype> starts;
    std::vector<qsizetype> others;
    bool inWord = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'&') {
            // An escaped & shows as one character that no key types.
            if (i + 1 < text.size() && text[i + 1] == u'&') ++i;
            inWord = false;
            continue;
        }
        const bool letter = text[i].isLetterOrNumber();
        if (letter) (inWord ? others : starts).push_back(i);
        inWord = letter;
    }
    starts.insert(starts.end(), others.begin(), others.end());
    return starts;
}

} // namespace

QString withoutMnemonic(const QString& text) {
    QString plain;
    plain.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'&') {
            if (i + 1 < text.size() && text[i + 1] == u'&') {
                plain += u'&';
                ++i;
            }
            continue;
        }
        plain += text[i];
    }
    return plain;
}

QString literalMenuText(const QString& text) {
    QString escaped = text;
    return escaped.replace(u'&', QStringLiteral("&&"));
}

QChar mnemonicOf(const QString& text) {
    const qsizetype at = mnemonicIndex(text);
    return at < 0 ? QChar() : text[at].toUpper();
}

void giveMnemonics(QMenu& menu) {
    // A widget shown in the menu (a section's title) is no item to choose: its text is what it is
    // called, and it takes no letter from the items.
    const auto item = [](const QAction* action) {
        return !action->isSeparator() && !qobject_cast<const QWidgetAction*>(action);
    };
    std::set<QChar> taken;
    for (const QAction* action : menu.actions())
        if (const QChar letter = mnemonicOf(action->text()); item(action) && !letter.isNull())
            taken.insert(letter);
    for (QAction* action : menu.actions()) {
        const QString text = action->text();
        if (!item(action) || text.isEmpty() || mnemonicIndex(text) >= 0) continue;
        for (qsizetype at : candidates(text)) {
            if (taken.insert(text[at].toUpper()).second) {
                action->setText(QString(text).insert(at, u'&'));
                break;
            }
        }
    }
}

void keepMnemonics(QMenu& menu) {
    if (menu.property(keptProperty).toBool()) return;
    menu.setProperty(keptProperty, true);
    // Connected after the menu's own handlers, which may fill it as it opens.
    QObject::connect(&menu, &QMenu::aboutToShow, &menu, [&menu] {
        giveMnemonics(menu);
        for (QAction* action : menu.actions())
            if (QMenu* sub = action->menu()) keepMnemonics(*sub);
    });
    for (QAction* action : menu.actions())
        if (QMenu* sub = action->menu()) keepMnemonics(*sub);
}

} // namespace divezuz::kit
