#include "app/props/NaturalOrder.h"

#include <QCollator>
#include <QLocale>
#include <QString>

#include <algorithm>

namespace divezuz::props {

namespace {

QCollator collator() {
    // The C locale collates by code point alone, numbers and case included; English is the neutral
    // order then.
    QLocale locale;
    if (locale.language() == QLocale::C) locale = QLocale(QLocale::English);
    QCollator c(locale);
    c.setNumericMode(true);
    c.setCaseSensitivity(Qt::CaseInsensitive);
    return c;
}

} // namespace

void sortNaturally(std::vector<std::string>& names) {
    QCollator c = collator();
    std::ranges::stable_sort(names, [&](const std::string& a, const std::string& b) {
        return c.compare(QString::fromStdString(a), QString::fromStdString(b)) < 0;
    });
}

void sortByFileName(std::vector<std::filesystem::path>& paths) {
    QCollator c = collator();
    std::ranges::stable_sort(paths, [&](const std::filesystem::path& a, const std::filesystem::path& b) {
        return c.compare(QString::fromStdString(a.filename().string()),
                         QString::fromStdString(b.filename().string())) < 0;
    });
}

} // namespace divezuz::props
