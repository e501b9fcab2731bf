/*
 * Keeps an untinted base icon and shows a copy tinted with the palette's button-text colour, made
 * again on each palette change.
 */
#include "common/toolbutton.h"

#include <QEvent>
#include <QPainter>

ToolButton::ToolButton(QWidget *parent)
    : QToolButton(parent) {}

void ToolButton::setBaseIcon(const QIcon &icon) {
    baseIcon = icon;
    updateIcon();
}

void ToolButton::updateIcon() {
    // The first call takes the icon the form set as the untinted one.
    if (baseIcon.isNull())
        baseIcon = icon();
    if (baseIcon.isNull())
        return;
    const QColor color =
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText);
    setIcon(QIcon(tintedPixmap(baseIcon, iconSize(), color)));
}

void ToolButton::changeEvent(QEvent *event) {
    if (event->type() == QEvent::PaletteChange)
        updateIcon();
    QToolButton::changeEvent(event);
}

QPixmap tintedPixmap(const QIcon &icon, const QSize &size, const QColor &color) {
    QPixmap pixmap = icon.pixmap(size, QIcon::Normal, QIcon::Off);
    QPainter painter(&pixmap);
    // SourceIn keeps the pixmap's alpha and replaces its colours, so only the shape survives.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), color);
    return pixmap;
}
