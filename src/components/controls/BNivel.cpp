/*
 * Holds the level button: a flat 28 x 28 button with a small tree icon drawn in code. It runs the
 * tree picker modally against the server of its connection, or of a directly set server. When the
 * picker is accepted it keeps the chosen levels and, where asked, the tree. It also copies or
 * clears the process-wide levels filled by the whole-tree dialog.
 */
#include "components/controls/BNivel.h"

#include "platform/core/Dialogs.h"

#include <QPainter>
#include <QPixmap>
#include <memory>

TArNiveles gLoNiveles{};
bool gBoModal = false;

namespace {

// Our own glyph: three boxes joined as a small tree.
QIcon nivelGlyph()
{
    QPixmap pm(20, 20);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setPen(QColor(0, 80, 0));
    p.drawLine(9, 6, 9, 10);
    p.drawLine(4, 10, 15, 10);
    p.drawLine(4, 10, 4, 13);
    p.drawLine(15, 10, 15, 13);
    p.setBrush(QColor(128, 128, 0));
    p.drawRect(6, 1, 6, 5);
    p.setBrush(QColor(0, 160, 64));
    p.drawRect(1, 13, 6, 5);
    p.drawRect(12, 13, 6, 5);
    p.end();
    return QIcon(pm);
}

} // namespace

TBNivel::TBNivel(QWidget *owner)
    : QToolButton(owner)
{
    setFixedSize(28, 28);
    setAutoRaise(true);
    setIcon(nivelGlyph());
}

TBNivel::~TBNivel() = default;

brisel::AppServerPtr TBNivel::servidor() const
{
    // A set connection takes precedence; the QPointer goes null if that connection is destroyed,
    // and the direct server is then used.
    return m_connection ? m_connection->appServer() : m_server;
}

void TBNivel::EjecutarFrmNiveles(qint16 pInEmpr, qint32 pInCodArbo, const QString &pStIdeArbo)
{
    EjecutarFrmNiveles(pInEmpr, pInCodArbo, pStIdeArbo, false);
}

void TBNivel::EjecutarFrmNiveles(qint16 pInEmpr, qint32 pInCodArbo, const QString &pStIdeArbo, bool pBoActArbo)
{
    std::unique_ptr<TFrmGnArbol> picker = pBoActArbo ? std::make_unique<TFrmGnArbol>(this, servidor(), pInEmpr, pStIdeArbo)
                                                     : std::make_unique<TFrmGnArbol>(this, servidor(), pInEmpr, pStIdeArbo, pInCodArbo);
    FrmGnArbol = picker.get();
    picker->Mostrar();
    // When the picker is not accepted, Niveles and m_arbol keep their earlier values.
    BtnOK = brisel::dialogs().execModal(picker.get()) == QDialog::Accepted;
    if (BtnOK) {
        Niveles = picker->Niveles();
        if (pBoActArbo)
            m_arbol = picker->Arbol();
    }
}

void TBNivel::RecuperarNiveles()
{
    Niveles = gLoNiveles;
}

void TBNivel::LimpiarNiveles()
{
    // Clears the shared array for every TBNivel, not only this one.
    gLoNiveles.fill(0);
}
