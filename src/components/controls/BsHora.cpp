/*
 * Implements a clock button with the same look and size as the date button. It resolves its bound
 * time field through its data source and field name, but it has no click behaviour of its own.
 */
#include "components/controls/BsHora.h"

#include "platform/data/DataSet.h"

#include <QPainter>
#include <QPixmap>

namespace {

// The button's glyph: a clock face.
QIcon horaGlyph()
{
    QPixmap pm(20, 20);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(60, 60, 60), 1.5));
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(2.5, 2.5, 15, 15));
    p.drawLine(QPointF(10, 10), QPointF(10, 5));
    p.drawLine(QPointF(10, 10), QPointF(14, 12));
    return QIcon(pm);
}

} // namespace

TBsHora::TBsHora(QWidget *owner)
    : QToolButton(owner)
{
    setFixedSize(28, 28);
    setAutoRaise(true);
    setIcon(horaGlyph());
    setIconSize(QSize(20, 20));
}

TBsHora::~TBsHora() = default;

brisel::Field *TBsHora::Field() const
{
    // Returns null when there is no source, no dataset or an empty field name. Otherwise it
    // returns whatever findField gives for that name.
    if (!m_dataSource || !m_dataSource->dataSet() || m_datField.isEmpty())
        return nullptr;
    return m_dataSource->dataSet()->findField(m_datField);
}
