/*
 * Draws the query button's glyphs, sets its size and title, and keeps one application-wide dataset
 * for query buttons. Instalar_Validacion only creates and names that dataset. Unlike the
 * validating button's installation, it numbers no button and hooks no field.
 */
#include "components/controls/BPQuery.h"

#include "components/data/SClientDataSet.h"
#include "platform/core/ApplicationForms.h"
#include "platform/core/Component.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPixmap>

namespace {

// Our own glyphs: a magnifying glass over a table, and its greyed twin for the disabled state.
QIcon queryGlyphs()
{
    // An 11 by 11 box split into cells by one horizontal and one vertical line, with the lens over
    // its lower right corner and the handle reaching to 18, 18.
    auto draw = [](const QColor &ink, const QColor &lens) {
        QPixmap pm(20, 20);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(ink);
        p.drawRect(1, 1, 11, 11);
        p.drawLine(1, 5, 12, 5);
        p.drawLine(6, 1, 6, 12);
        p.setBrush(lens);
        p.drawEllipse(QRectF(8.5, 7.5, 7, 7));
        p.setPen(QPen(ink, 2));
        p.drawLine(QPointF(14, 14), QPointF(18, 18));
        p.end();
        return pm;
    };
    QIcon icon;
    icon.addPixmap(draw(QColor(0, 0, 96), QColor(170, 210, 250)), QIcon::Normal);
    icon.addPixmap(draw(QColor(128, 128, 128), QColor(220, 220, 220)), QIcon::Disabled);
    return icon;
}

QPointer<SClientDataSet> &shared()
{
    // Parented to the application object, so it lives until the application ends. QPointer reads
    // null if it is deleted, and the next installation makes a new one.
    static QPointer<SClientDataSet> ds;
    return ds;
}

} // namespace

TBPQuery::TBPQuery(QWidget *owner) : QToolButton(owner)
{
    resize(28, 28);
    setAutoRaise(true);
    setIcon(queryGlyphs());
    m_titulo = QStringLiteral(" Lista de Valores");
}

TBPQuery::~TBPQuery() = default;

void TBPQuery::Inicializar()
{
    m_sql.clear();
    m_valores.clear();
    m_variables.clear();
    m_destino.clear();
    m_titulos.clear();
    m_valoresDefault.clear();
}

namespace BPQuery {

void Instalar_Validacion()
{
    for (QWidget *form : brisel::applicationForms()) {
        for (TBPQuery *b : form->findChildren<TBPQuery *>()) {
            // The first validating button with tag 0 is enough. The dataset is made once and
            // reused afterwards.
            if (b->Validate() && brisel::tagOf(b) == 0) {
                if (!shared()) {
                    shared() = new SClientDataSet(QCoreApplication::instance());
                    shared()->setObjectName(QStringLiteral("BPQueryValidacion"));
                    shared()->setProviderName(QStringLiteral("DtsPTemporal"));
                }
                return;
            }
        }
    }
}

SClientDataSet *sharedDataSet()
{
    return shared();
}

} // namespace BPQuery
