#pragma once
/// The kit's smallest pieces: a tinted chip, the hairline rule and a section header.

#include "app/kit/Theme.h"

#include <QLabel>
#include <QWidget>

namespace divezuz::kit {

/// A short value or tag on a capsule of its own colour at low opacity.
class Chip : public QWidget {
    Q_OBJECT
public:
    Chip(const QString& text, KitColor color, QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return text_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    KitColor color_;
};

/// A thin rule in the hairline colour, as wide as it is offered.
class Hairline : public QWidget {
    Q_OBJECT
public:
    explicit Hairline(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {1, 1}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

/// The title above a group of rows.
class SectionHeader : public QLabel {
    Q_OBJECT
public:
    explicit SectionHeader(const QString& title, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace divezuz::kit
