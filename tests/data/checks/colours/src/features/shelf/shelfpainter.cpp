/*
 * Sets pen and brush from theme and fixed colours; fillRect uses its own colour instead.
 */
#include "features/shelf/shelfpainter.h"

#include "ui/themecolors.h"

void ShelfPainter::paint(QPainter& painter) {
    painter.setPen(QColor(ThemeColors::accent));
    painter.fillRect(m_area, QColor(255, 0, 0));
    painter.setBrush(Qt::white);
    m_html = u"<span style='color:#9E9E9E'>soon</span>"_s;
}
