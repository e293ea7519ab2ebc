#pragma once
/// The About page: icon, name, version and build, the tagline, the trademark note, the support link and
/// notice, and the updates box.

#include "app/settings/SettingsContext.h"

#include <QWidget>

class QCheckBox;
class QLabel;
class QPushButton;

namespace divezuz::settings {

/// "Version 2.1 (118)": without a version the one this program was built as, without a build no
/// parentheses.
QString versionLine(const std::optional<std::string>& version, const std::optional<std::string>& build);
/// The build shown after the version: the source's `git describe` when the build had one, else `bundleBuild`.
std::optional<std::string> buildLine(const std::optional<std::string>& bundleBuild);

class AboutTab : public QWidget {
    Q_OBJECT
public:
    explicit AboutTab(const SettingsContext& context, QWidget* parent = nullptr);

    QLabel* version() const { return version_; }
    QCheckBox* automaticChecks() const { return automatic_; }
    QLabel* updatesText() const { return updatesText_; }
    QPushButton* checkNow() const { return checkNow_; }
    QPushButton* supportLink() const { return support_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refreshUpdates();

    SettingsContext context_;
    QLabel* version_ = nullptr;
    QCheckBox* automatic_ = nullptr;
    QLabel* updatesText_ = nullptr;
    QPushButton* checkNow_ = nullptr;
    QPushButton* support_ = nullptr;
};

} // namespace divezuz::settings
