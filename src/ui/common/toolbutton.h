#pragma once

#include <QIcon>
#include <QToolButton>

// A tool button whose monochrome icon is painted in the button-text colour
// of its palette, so it follows the theme and looks disabled when disabled.
class ToolButton : public QToolButton {
    Q_OBJECT
public:
    explicit ToolButton(QWidget *parent = nullptr);

    void setBaseIcon(const QIcon &icon);
    // Repaints the shown icon from the untinted one in the current palette.
    void updateIcon();

protected:
    void changeEvent(QEvent *event) override;

private:
    QIcon baseIcon;
};

// The icon rendered at size and painted over in colour, keeping its shape.
QPixmap tintedPixmap(const QIcon &icon, const QSize &size, const QColor &color);
