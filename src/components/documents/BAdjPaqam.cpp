/*
 * A tool button that counts the files GN_ARCHI holds for the current record of a bound data
 * source, matched by company, employee field, record-sequence field and program. It shows a
 * paper-clip glyph with or without a mark by the result, opens the file form on click, and blocks
 * deleting a record that has files. Binding keeps the dataset's AfterScroll, AfterPost and
 * BeforeDelete handlers and wraps them; unbind puts each back only where the slot still holds the
 * button's own. While loading, setDataSource only stores the source, and Loaded does the binding.
 */
#include "components/documents/BAdjPaqam.h"

#include "components/documents/GnArchi.h"
#include "platform/core/Dialogs.h"
#include "platform/core/Exceptions.h"
#include "platform/data/ClientDataSet.h"
#include "platform/data/Field.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

using namespace brisel;

// Indexed by the value of TModulo, so its order must match that enumeration; setModuloBrisel reads
// it and setModuloBriselCode searches it.
const std::array<QString, 40> cArStModulos = {
    QStringLiteral("GN"), QStringLiteral("PE"), QStringLiteral("FA"), QStringLiteral("ME"), QStringLiteral("PO"), QStringLiteral("CN"),
    QStringLiteral("CZ"), QStringLiteral("CA"), QStringLiteral("TS"), QStringLiteral("NM"), QStringLiteral("GE"), QStringLiteral("CO"),
    QStringLiteral("AF"), QStringLiteral("SG"), QStringLiteral("GD"), QStringLiteral("RD"), QStringLiteral("PS"), QStringLiteral("GR"),
    QStringLiteral("GW"), QStringLiteral("RL"), QStringLiteral("SL"), QStringLiteral("AC"), QStringLiteral("ED"), QStringLiteral("EC"),
    QStringLiteral("SO"), QStringLiteral("BP"), QStringLiteral("FD"), QStringLiteral("CR"), QStringLiteral("BI"), QStringLiteral("CT"),
    QStringLiteral("IG"), QStringLiteral("PR"), QStringLiteral("PN"), QStringLiteral("PG"), QStringLiteral("DA"), QStringLiteral("NE"),
    QStringLiteral("FT"), QStringLiteral("CM"), QStringLiteral("IK"), QStringLiteral("WF"),
};

namespace {

const QString kCountSql = QStringLiteral(
    " SELECT COUNT (RMT_REGI) AS CONTEO  FROM GN_ARCHI  WHERE (COD_EMPR = :PSM_COD_EMPR) AND        (COD_EMPL = :PFL_COD_EMPL) AND    "
    "    (RMT_REGI = :PIN_RMT_REGI) AND        (UPPER (COD_PROG) = UPPER (:PST_COD_PROG)) ");

// Our own glyphs: a paper clip; with files, a sheet behind it and a green mark.
QIcon adjuntoGlyph(bool withFiles)
{
    // Drawn at 18 by 18 to match the icon size set in the constructor; the sheet goes first so the
    // clip lies over it, and the green dot is drawn last, over both.
    QPixmap pm(18, 18);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    if (withFiles) {
        p.setPen(QColor(90, 90, 90));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(6.5, 2.5, 9, 12));
        p.setPen(QColor(150, 150, 150));
        for (int y = 6; y <= 12; y += 2)
            p.drawLine(8, y, 14, y);
    }
    QPainterPath clip;
    clip.moveTo(5, 12);
    clip.lineTo(5, 4);
    clip.arcTo(QRectF(5, 1.5, 5, 5), 180, -180);
    clip.lineTo(10, 13);
    clip.arcTo(QRectF(3, 10.5, 7, 6), 0, -180);
    clip.lineTo(3, 5);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(70, 70, 80), 1.4));
    p.drawPath(clip);
    if (withFiles) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(40, 160, 60));
        p.drawEllipse(QRectF(11.5, 11.5, 6, 6));
    }
    return QIcon(pm);
}

} // namespace

TAdjPaqam::TAdjPaqam(QWidget *owner)
    : QToolButton(owner)
{
    setFixedSize(22, 22);
    setAutoRaise(true); // flat
    setIconSize(QSize(18, 18));
    setGlyph(QStringLiteral("ADJUNA"));
    setModuloBrisel(TModulo::NM);
    // An Exception from a click ends in a message box; an Abort ends the click silently.
    connect(this, &QToolButton::clicked, this, [this] {
        try {
            Click();
        } catch (const Abort &) {
        } catch (const Exception &e) {
            MessageBox(e.message(), QString(), MB_OK | MB_ICONERROR);
        }
    });
}

TAdjPaqam::~TAdjPaqam()
{
    unbind();
}

void TAdjPaqam::setModuloBrisel(TModulo module)
{
    m_modulo = module;
    // module must index one of the 40 entries of cArStModulos.
    m_modBrisel = cArStModulos[size_t(module)];
}

void TAdjPaqam::setModuloBriselCode(const QString &code)
{
    for (size_t i = 0; i < cArStModulos.size(); ++i) {
        // The code is compared trimmed and without regard to case, so " nm " selects NM; an
        // unknown code leaves the module as it was.
        if (cArStModulos[i].compare(code.trimmed(), Qt::CaseInsensitive) == 0) {
            setModuloBrisel(TModulo(i));
            return;
        }
    }
}

void TAdjPaqam::setDataSource(brisel::DataSource *source)
{
    // The same source is skipped while loading, or when its current dataset is already the bound
    // one; the same source with a changed dataset is rebound.
    if (source == m_dataSource && (m_loading || m_boundDataSet == (source ? source->dataSet() : nullptr)))
        return;
    unbind();
    // The old source's destroyed connection is dropped, so the end of that source no longer
    // unbinds this button.
    disconnect(m_sourceGone);
    m_dataSource = source;
    if (source) {
        // Freed with the form: the button lets the dataset go before it disappears.
        m_sourceGone = connect(source, &QObject::destroyed, this, [this] { unbind(); });
    }
    if (!m_loading)
        bind();
}

void TAdjPaqam::Loaded()
{
    m_loading = false;
    unbind();
    bind();
}

void TAdjPaqam::bind()
{
    DataSet *ds = m_dataSource ? m_dataSource->dataSet() : nullptr;
    if (!ds)
        return;
    m_boundDataSet = ds;
    // Handlers are captured before being replaced, so the wrappers call what the host had set.
    // AfterScroll and AfterPost run the host's handler first and then refresh the glyph.
    m_keptAfterScroll = ds->afterScroll();
    m_keptAfterPost = ds->afterPost();
    m_keptBeforeDelete = ds->beforeDelete();
    ds->afterScroll().set([this](DataSet &d) {
        m_keptAfterScroll.call(d);
        ActualizarGlifo();
    }, this);
    ds->afterPost().set([this](DataSet &d) {
        m_keptAfterPost.call(d);
        ActualizarGlifo();
    }, this);
    ds->beforeDelete().set([this](DataSet &d) {
        // The file check runs before the host's BeforeDelete, and its exception stops the delete
        // before the host handler is reached.
        if (VerificarAdjun())
            throw Exception(QStringLiteral("El registro tiene archivos asociados.\rValide por favor."));
        m_keptBeforeDelete.call(d);
    }, this);
}

void TAdjPaqam::unbind()
{
    if (DataSet *ds = m_boundDataSet) {
        if (ds->afterScroll().isOwnedBy(this))
            ds->afterScroll() = m_keptAfterScroll;
        if (ds->afterPost().isOwnedBy(this))
            ds->afterPost() = m_keptAfterPost;
        if (ds->beforeDelete().isOwnedBy(this))
            ds->beforeDelete() = m_keptBeforeDelete;
    }
    // Cleared even when no dataset was bound, so the next bind starts from empty kept handlers.
    m_boundDataSet = nullptr;
    m_keptAfterScroll.clear();
    m_keptAfterPost.clear();
    m_keptBeforeDelete.clear();
}

brisel::Field *TAdjPaqam::campo(const QString &name) const
{
    DataSet *ds = m_dataSource ? m_dataSource->dataSet() : nullptr;
    // ActualizarGlifo treats a null from here as an unconfigured button.
    if (!ds || !ds->active() || name.trimmed().isEmpty())
        return nullptr;
    return ds->findField(name.trimmed());
}

bool TAdjPaqam::VerificarAdjun()
{
    if (!m_remoteServer)
        throw Exception(QStringLiteral("Debe asignar la propiedad: RemoteServer"));
    DataSet *ds = m_dataSource ? m_dataSource->dataSet() : nullptr;
    // An inactive or empty dataset counts as having no files, so an empty list shows the plain
    // clip.
    if (!ds || !ds->active() || ds->isEmpty())
        return false;
    Field *empl = ds->fieldByName(m_campoCodEmpl.trimmed());
    Field *regi = ds->fieldByName(m_campoSecRegistro.trimmed());
    // A fresh dataset is opened and closed on each check; through ActualizarGlifo, the count runs
    // at every scroll and every post.
    ClientDataSet temporal;
    temporal.setObjectName(QStringLiteral("CdsTemporal"));
    temporal.setProviderName(QStringLiteral("DtsPTemporal"));
    temporal.setRemoteServer(m_remoteServer);
    temporal.setCommandText(kCountSql);
    temporal.params().add(QStringLiteral("PSM_COD_EMPR"), FieldType::SmallInt, m_codEmpr);
    temporal.params().add(QStringLiteral("PFL_COD_EMPL"), FieldType::Float, empl->asFloat());
    temporal.params().add(QStringLiteral("PIN_RMT_REGI"), FieldType::Integer, regi->asInteger());
    temporal.params().add(QStringLiteral("PST_COD_PROG"), FieldType::String, m_codProg);
    temporal.open();
    const bool any = !temporal.isEmpty() && temporal.fieldByName(QStringLiteral("CONTEO"))->asInteger() > 0;
    temporal.close();
    return any;
}

void TAdjPaqam::ActualizarGlifo()
{
    // Nothing to count on an unconfigured button or an empty dataset.
    const bool configured = m_remoteServer && campo(m_campoCodEmpl) && campo(m_campoSecRegistro);
    // Short-circuit evaluation means VerificarAdjun, which raises without a RemoteServer, runs
    // only on a configured button.
    setGlyph(configured && VerificarAdjun() ? QStringLiteral("ADJUNB") : QStringLiteral("ADJUNA"));
}

void TAdjPaqam::setGlyph(const QString &name)
{
    // The same name skips repainting, which matters because the glyph is refreshed at every
    // scroll.
    if (name == m_glyphName)
        return;
    m_glyphName = name;
    setIcon(adjuntoGlyph(name == QLatin1String("ADJUNB")));
}

void TAdjPaqam::ValidarPropiedades()
{
    const auto missing = [](const char *name) { throw Exception(QStringLiteral("Debe asignar la propiedad: ") + QString::fromLatin1(name)); };
    if (!m_remoteServer)
        missing("RemoteServer");
    if (!m_dataSource)
        missing("DataSource");
    if (m_campoCodEmpl.trimmed().isEmpty())
        missing("CampoCodEmpl");
    if (m_campoSecRegistro.trimmed().isEmpty())
        missing("CampoSecRegistro");
    // CodigoEmpresa counts as missing only when negative, so 0 is accepted.
    if (m_codEmpr < 0)
        missing("CodigoEmpresa");
    if (m_codProg.trimmed().isEmpty())
        missing("CodigoPrograma");
}

void TAdjPaqam::Click()
{
    // Validation comes before the host's OnClick, so a misconfigured button raises before any
    // handler runs; the fields are read after OnClick returns.
    ValidarPropiedades();
    m_onClick.call(*this);
    DataSet *ds = m_dataSource->dataSet();
    if (!ds)
        throw Exception(QStringLiteral("Debe asignar la propiedad: DataSource"));
    TFrmGnArchi form(this, m_remoteServer);
    form.setCodUsua(m_codUsua);
    form.setCodEmpl(ds->fieldByName(m_campoCodEmpl.trimmed())->asFloat());
    form.setRmtRegi(ds->fieldByName(m_campoSecRegistro.trimmed())->asInteger());
    form.setCodProg(m_codProg);
    form.setModuQam(m_modBrisel);
    form.setCodEmpr(m_codEmpr);
    form.Ejecutar();
    // Files may have been added or removed.
    ActualizarGlifo();
}
