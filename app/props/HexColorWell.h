#pragma once
/// A colour swatch with the stored hex text beside it. A click opens the one shared colour dialog,
/// which then writes every colour the user moves through to the well that opened it last.

#include "VavirAzozuzOda/model/RGBAColor.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <string>

class QColorDialog;
class QLabel;
class QPushButton;

namespace divezuz::props {

class HexColorWell : public QWidget {
    Q_OBJECT
public:
    using Read = std::function<std::optional<std::string>()>;
    using Write = std::function<void(const std::string&)>;

    /// `read` gives the stored text (none shows an em dash); `write` receives a new nine-character
    /// text only when it differs from the stored one; `fallback` is shown for unreadable text.
    HexColorWell(Read read, Write write, RGBAColor fallback, QWidget* parent = nullptr);

    /// Shows what is stored now.
    void refresh();
    /// A colour picked for this well, as the dialog reports it.
    void pick(const RGBAColor& color);
    RGBAColor color() const;
    QString hexText() const;
    QPushButton* swatch() const { return swatch_; }

    /// The shared dialog, made on first use; null before.
    static QColorDialog* dialog();
    /// Opens the dialog for this well.
    void openDialog();

private:
    Read read_;
    Write write_;
    RGBAColor fallback_;
    QPushButton* swatch_;
    QLabel* hex_;
};

} // namespace divezuz::props
