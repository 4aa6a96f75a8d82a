/*
 * Works out and shows the contract state of the employee in a client dataset's current record.
 * ValidarEstado reads COD_EMPL, and NRO_CONT when TieneNroCont is set, then runs up to three
 * existence queries through hasRows on the dataset's server. It stores a one-letter code and
 * passes the state to MostrarEstado, which sets the cached picture and a tooltip built from it.
 * Inicializar must run after setDataSet: it saves the dataset's after-open and after-scroll
 * handlers in pAO and pAS and replaces them with handlers that refresh the state first;
 * Desconectar, also run by the destructor, puts them back. A mouse press opens the legend window
 * modally.
 */
#include "components/controls/BEmplindi.h"

#include "components/controls/FrmHintEmplIndi.h"
#include "components/data/SClientDataSet.h"
#include "platform/core/Clock.h"
#include "platform/core/Dialogs.h"
#include "platform/core/Session.h"
#include "platform/data/Field.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

#include <array>
#include <memory>

namespace {

// The indicators of a contract that counts as active.
const QString kActivos = QStringLiteral("'A','P','J','B'");

// Hint description of each picture; the empty state keeps whatever was shown before.
const QString kHints[] = {
    QString(),
    QStringLiteral("Posee al menos un contrato activo."),
    QStringLiteral("No posee ningún contrato activo."),
    QStringLiteral("Con un ausentismo a la fecha actual."),
    QStringLiteral("No posee contrato."),
};

// A small bust in the state's colour; the absence adds a white bar, the missing contract a cross.
QPixmap drawPicture(int index)
{
    // Each picture is 16 x 16 to match the label's fixed size; the transparent fill leaves
    // everything outside the drawing see-through, so the empty state is a fully transparent
    // picture.
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    if (index == TBEmplindi::Vacio)
        return pm;
    // Indexed by Estado; entry 0 is never read because the empty state has already returned.
    static const QColor colours[] = {QColor(), QColor(0, 150, 0), QColor(200, 30, 30), QColor(235, 140, 0), QColor(130, 130, 130)};
    const QColor c = colours[index];
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // The outline is a darker shade of the state's fill colour.
    p.setPen(c.darker(150));
    p.setBrush(c);
    // The head is a circle near the top centre; the path below forms the shoulders, a curve from
    // (2,15) over to (14,15) closed along the bottom edge.
    p.drawEllipse(QRectF(5, 1, 6, 6));
    QPainterPath body;
    body.moveTo(2, 15);
    body.cubicTo(2, 8, 14, 8, 14, 15);
    body.closeSubpath();
    p.drawPath(body);
    // Only the absence and missing-contract states get an overlay; active and inactive differ only
    // in colour.
    if (index == TBEmplindi::Ausente) {
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawRect(QRectF(5, 11, 6, 2));
    } else if (index == TBEmplindi::SinContrato) {
        // A 2-pixel red cross in the lower right quarter, over the body.
        p.setPen(QPen(QColor(200, 0, 0), 2));
        p.drawLine(QPointF(9, 9), QPointF(15, 15));
        p.drawLine(QPointF(15, 9), QPointF(9, 15));
    }
    return pm;
}

// Encodes a state picture as PNG inside a data URL, so the rich-text tooltip can show it without a
// resource file.
QString pictureDataUrl(int index)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    TBEmplindi::statePixmap(index).save(&buffer, "PNG");
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
}

} // namespace

TBEmplindi::TBEmplindi(QWidget *owner)
    : QLabel(owner)
{
    // A see-through background lets the transparent parts of the picture show the parent behind
    // them.
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(16, 16);
    // The label shows the empty picture until ValidarEstado first runs.
    setPixmap(statePixmap(Vacio));
}

TBEmplindi::~TBEmplindi()
{
    // Hands the dataset's events back before the control goes away, under the same conditions as
    // any other call to Desconectar.
    Desconectar();
}

QPixmap TBEmplindi::statePixmap(int index)
{
    // Built on the first call and kept for the program's life; QPixmap shares its data, so the
    // returned copies are cheap.
    static const std::array<QPixmap, 5> pictures = [] {
        std::array<QPixmap, 5> a;
        for (int i = 0; i < 5; ++i)
            a[i] = drawPicture(i);
        return a;
    }();
    // An out-of-range index falls back to the empty picture; for example, 7 or -1 both give
    // pictures[0].
    return (index >= 0 && index < 5) ? pictures[index] : pictures[0];
}

std::array<QPixmap, 4> TBEmplindi::legendPictures()
{
    return {statePixmap(Activo), statePixmap(Inactivo), statePixmap(Ausente), statePixmap(SinContrato)};
}

void TBEmplindi::Inicializar()
{
    brisel::DataSet *ds = m_dataSet;
    // Does nothing until a dataset has been assigned.
    if (!ds)
        return;
    // When the control moves to another dataset, the old dataset's events are handed back first.
    if (m_chained && m_chained != ds)
        Desconectar();
    // A second call keeps the handlers found the first time instead of chaining to itself.
    if (!ds->afterOpen().isOwnedBy(this))
        pAO = ds->afterOpen();
    if (!ds->afterScroll().isOwnedBy(this))
        pAS = ds->afterScroll();
    // Registered with this control as owner, so that isOwnedBy can later tell these handlers apart
    // from handlers set by others.
    ds->afterOpen().set([this](brisel::DataSet &d) { AfterOpenMaestro(d); }, this);
    ds->afterScroll().set([this](brisel::DataSet &d) { AfterScrollMaestro(d); }, this);
    // Remembers which dataset's events were replaced, so Desconectar restores that dataset even if
    // DataSet is changed in between.
    m_chained = ds;
}

void TBEmplindi::Desconectar()
{
    // m_chained is a QPointer: if the dataset was destroyed, it is null and nothing is restored.
    if (brisel::DataSet *ds = m_chained) {
        // A handler that someone else set after Inicializar is left in place rather than
        // overwritten by the saved one.
        if (ds->afterOpen().isOwnedBy(this))
            ds->afterOpen() = pAO;
        if (ds->afterScroll().isOwnedBy(this))
            ds->afterScroll() = pAS;
    }
    m_chained = nullptr;
    // Clearing the saved handlers lets a later Inicializar capture whatever handlers are current
    // at that time.
    pAO.clear();
    pAS.clear();
}

void TBEmplindi::AfterOpenMaestro(brisel::DataSet &ds)
{
    // The state is refreshed before the saved handler runs, so that handler can already read
    // IndActi.
    ValidarEstado();
    pAO.call(ds);
}

void TBEmplindi::AfterScrollMaestro(brisel::DataSet &ds)
{
    ValidarEstado();
    pAS.call(ds);
}

QDateTime TBEmplindi::BuscarFechaServidor() const
{
    // Returns brisel::now(); because the method is virtual, a subclass can supply another moment
    // for the absence check.
    return brisel::now();
}

void TBEmplindi::ValidarEstado()
{
    // Cleared first, so every early return leaves IndActi empty.
    m_indActi.clear();
    auto *ds = qobject_cast<SClientDataSet *>(m_dataSet.data());
    // Without a client dataset, an open one, a COD_EMPL field or a value in it, the state becomes
    // empty and no query runs.
    brisel::Field *codEmpl = (ds && ds->active()) ? ds->findField(QStringLiteral("COD_EMPL")) : nullptr;
    if (!codEmpl || codEmpl->isNull()) {
        MostrarEstado(Vacio);
        return;
    }
    const double empleado = codEmpl->value().toDouble();
    QString contrato;
    // With TieneNroCont off, or with an empty contract number, the queries cover every contract of
    // the employee.
    if (m_tieneNroCont) {
        brisel::Field *nro = ds->fieldByName(QStringLiteral("NRO_CONT"));
        contrato = nro->asString();
    }

    // An active contract leads to the absence check; otherwise any contract at all is looked for.
    // For example, an employee whose contracts all have indicators outside kActivos ends as
    // Inactivo ("I"), and one with no rows ends as SinContrato ("S").
    Estado estado;
    if (EstaActivo(empleado, contrato))
        estado = TieneAusentismo(empleado, contrato) ? Ausente : Activo;
    else
        estado = TieneContrato(empleado, contrato) ? Inactivo : SinContrato;
    static const QString letters[] = {QString(), QStringLiteral("A"), QStringLiteral("I"), QStringLiteral("U"), QStringLiteral("S")};
    m_indActi = letters[estado];
    MostrarEstado(estado);
}

bool TBEmplindi::EstaActivo(double empleado, const QString &contrato)
{
    // Rows of NM_CONTR for the working company and this employee whose indicator is one of
    // kActivos.
    QString sql = QStringLiteral(" SELECT * FROM NM_CONTR WHERE COD_EMPR = :PSM_COD_EMPR   AND COD_EMPL = :PFL_COD_EMPL");
    // The contract condition is added only when a number was read, and hasRows binds PST_NRO_CONT
    // on the same test, so the SQL and the parameters stay in step.
    if (!contrato.isEmpty())
        sql += QStringLiteral("  AND NRO_CONT = :PST_NRO_CONT");
    sql += QStringLiteral("  AND IND_ACTI IN (") + kActivos + QStringLiteral(")");
    return hasRows(sql, empleado, contrato, false);
}

bool TBEmplindi::TieneAusentismo(double empleado, const QString &contrato)
{
    // Joins absence days to their contracts, so only absences on active contracts count.
    QString sql = QStringLiteral("SELECT * FROM NM_DIASN A, NM_CONTR B  WHERE A.COD_EMPR = B.COD_EMPR   AND A.COD_EMPL = B.COD_EMPL  "
                                 "AND A.NRO_CONT = B.NRO_CONT  AND A.COD_EMPR = :PSM_COD_EMPR  AND A.COD_EMPL = :PFL_COD_EMPL");
    if (!contrato.isEmpty())
        sql += QStringLiteral("  AND A.NRO_CONT = :PST_NRO_CONT");
    sql += QStringLiteral("  AND B.IND_ACTI IN (") + kActivos + QStringLiteral(")");
    // The absence must have started by the current moment and end no earlier than today's date.
    sql += QStringLiteral("  AND A.FEC_DESD <= :FECCON1");
    sql += QStringLiteral("  AND A.FEC_HAST >= :FECCON2");
    return hasRows(sql, empleado, contrato, true);
}

bool TBEmplindi::TieneContrato(double empleado, const QString &contrato)
{
    // Any contract regardless of its indicator; this runs only when EstaActivo found none.
    QString sql = QStringLiteral(" SELECT *  FROM NM_CONTR B  WHERE COD_EMPR = :PSM_COD_EMPR  AND COD_EMPL = :PFL_COD_EMPL");
    if (!contrato.isEmpty())
        sql += QStringLiteral("  AND NRO_CONT = :PST_NRO_CONT");
    return hasRows(sql, empleado, contrato, false);
}

bool TBEmplindi::hasRows(const QString &sql, double empleado, const QString &contrato, bool withDates)
{
    // Relies on ValidarEstado having already checked that the dataset is an open client dataset.
    auto *ds = qobject_cast<SClientDataSet *>(m_dataSet.data());
    // A temporary dataset with the same parent and remote server, using provider DtsPTemporal; the
    // unique_ptr frees it when the check returns or throws.
    auto q = std::make_unique<SClientDataSet>(ds->parent());
    q->setRemoteServerFrom(*ds);
    q->setProviderName(QStringLiteral("DtsPTemporal"));
    q->setCommandText(sql);
    brisel::ParamList &params = q->params();
    params.clear();
    // The session's working company, bound as a small integer.
    params.add(QStringLiteral("PSM_COD_EMPR"), brisel::FieldType::SmallInt, QVariant::fromValue<qint16>(brisel::workingCompany()));
    params.add(QStringLiteral("PFL_COD_EMPL"), brisel::FieldType::Float, empleado);
    if (!contrato.isEmpty())
        params.add(QStringLiteral("PST_NRO_CONT"), brisel::FieldType::String, contrato);
    if (withDates) {
        const QDateTime ahora = BuscarFechaServidor();
        // The start bound is the current moment; the end bound is today's date, so an absence whose
        // end is stored as today's date still counts for the whole of today.
        params.add(QStringLiteral("FECCON1"), brisel::FieldType::DateTime, ahora);
        params.add(QStringLiteral("FECCON2"), brisel::FieldType::Date, ahora.date());
    }
    q->open();
    // Only whether any row exists matters; the rows themselves are discarded.
    const bool found = !q->isEmpty();
    q->close();
    return found;
}

void TBEmplindi::MostrarEstado(Estado estado)
{
    // Kept for imageIndex.
    m_imageIndex = estado;
    setPixmap(statePixmap(estado));
    // The empty state has no hint text, so the last one stays; for example, Activo followed by
    // Vacio keeps the Activo text beside the empty picture.
    if (!kHints[estado].isEmpty())
        m_hintText = kHints[estado];
    // Before any non-empty state has been shown, there is no tooltip at all.
    if (m_hintText.isEmpty()) {
        setToolTip(QString());
        return;
    }
    // The hint is HTML-escaped because the tooltip is rendered as rich text together with the
    // picture.
    setToolTip(QStringLiteral("<table><tr><td><img src=\"") + pictureDataUrl(estado) + QStringLiteral("\" width=\"16\" height=\"16\"></td><td>")
               + m_hintText.toHtmlEscaped() + QStringLiteral("</td></tr></table>"));
}

QPoint TBEmplindi::legendPosition(const QPoint &mouse, const QSize &legend, const QRect &screen)
{
    QPoint pos(mouse.x(), mouse.y());
    // Flips to the left when the legend would come within 20 pixels of the right edge; for
    // example, with the screen's right at 1919, a width of 300 and the mouse at x 1700, 1700 + 300
    // + 20 = 2020 ≥ 1920, so x becomes 1400.
    if (mouse.x() + legend.width() + 20 >= screen.right() + 1)
        pos.setX(mouse.x() - legend.width());
    // Kept inside the screen even at its edges.
    pos.setX(qBound(screen.left(), pos.x(), qMax(screen.left(), screen.right() + 1 - legend.width())));
    // qMax keeps the upper bound at least the lower one, so a legend taller than the screen is
    // pinned to its top.
    pos.setY(qBound(screen.top(), pos.y(), qMax(screen.top(), screen.bottom() + 1 - legend.height())));
    return pos;
}

void TBEmplindi::mousePressEvent(QMouseEvent *event)
{
    // The base handling runs first, so the label's ordinary press behaviour is kept.
    QLabel::mousePressEvent(event);
    // The legend opens at the press position in global screen coordinates.
    FMouseMove(event->globalPosition().toPoint());
}

void TBEmplindi::FMouseMove(const QPoint &globalPos)
{
    // A new legend is made for each press and destroyed when the modal run returns; it gets the
    // cached pictures.
    auto legend = std::make_unique<TFrmHintEmplIndi>(legendPictures(), parentWidget());
    QScreen *screen = QGuiApplication::screenAt(globalPos);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    // A fixed 1024 x 768 area is used when no screen can be found at all.
    const QRect area = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
    legend->move(legendPosition(globalPos, legend->size(), area));
    // Both timers are started before the modal run so they tick while the legend is shown; what
    // they do is up to the legend window.
    legend->TimerCierre()->setInterval(5000);
    legend->TimerLabel()->setInterval(1000);
    legend->TimerCierre()->start();
    legend->TimerLabel()->start();
    brisel::dialogs().execModal(legend.get());
}
