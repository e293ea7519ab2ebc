#pragma once
/// Presents the companion app where no phone was found: what it does, "Get Zaduda" (its store page),
/// a QR code of that page for the phone's camera, "I have it" when the caller can go and look for the
/// phone, and a small button that hides the card for good.

#include <QUrl>
#include <QWidget>

#include <functional>

class QAbstractButton;

namespace divezuz::qt {
class QtAppModel;
}

namespace divezuz::companion {

class ZadudaPromoCard : public QWidget {
    Q_OBJECT
public:
    /// With `findPhone` the card offers "I have it"; `dismissible` adds the hide button.
    ZadudaPromoCard(qt::QtAppModel& model, std::function<void()> findPhone, bool dismissible,
                    QWidget* parent = nullptr);

    /// Opens an address with the desktop; replaceable by tests.
    std::function<void(const QUrl&)> openURL;

    QAbstractButton* getButton() const { return get_; }
    /// Null without a find-phone action.
    QAbstractButton* haveItButton() const { return haveIt_; }
    /// Null unless dismissible.
    QAbstractButton* hideButton() const { return hide_; }

    /// Sets the setting that keeps the card away, as one settings change.
    void hidePromo();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    qt::QtAppModel& model_;
    std::function<void()> findPhone_;
    QWidget* surface_;
    QAbstractButton* get_;
    QAbstractButton* haveIt_ = nullptr;
    QAbstractButton* hide_ = nullptr;
};

} // namespace divezuz::companion
