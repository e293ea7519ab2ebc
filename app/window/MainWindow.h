#pragma once
/// The main window: "Divezuz", the studio's one document window. Its content is the main view; the
/// window itself decides what closing it means while the studio is on air.

#include <QMainWindow>

#include <functional>

namespace divezuz::window {

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    /// Answers whether the window may really close; false keeps it (hidden or minimised by the
    /// caller's rule).
    using CloseRule = std::function<bool(MainWindow&)>;

    explicit MainWindow(QWidget* parent = nullptr);

    void setCloseRule(CloseRule rule) { closeRule_ = std::move(rule); }

    static constexpr QSize defaultSize{1440, 900};
    static constexpr QSize minimumFrame{1180, 720};

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    CloseRule closeRule_;
    bool placed_ = false;
};

} // namespace divezuz::window
