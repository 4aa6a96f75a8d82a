/*
 * Lets a user pick, with a button click, which of his companies a process runs over, and keeps the
 * picked ones as owned TEmpresa copies. Click builds a one-off dataset on the remote server and
 * fills the TFrmEmpresas check list with "code. name" lines. Once the list is accepted, it turns
 * each checked line back into a code, locates that row, and copies its columns into a fresh
 * collection that replaces Empresas. TEmpresas owns its items through unique_ptr and copies them
 * deeply, so the button's collection never shares items with a caller's.
 */
#include "components/controls/MultiProceso.h"

#include "components/controls/FrmEmpresas.h"
#include "components/data/SClientDataSet.h"
#include "platform/core/Dialogs.h"
#include "platform/core/Exceptions.h"
#include "platform/data/Field.h"
#include "platform/sql/SqlText.h"

#include <QPainter>

namespace {

// Our own glyph: three small buildings.
QIcon multiProcesoGlyph()
{
    QPixmap pm(20, 20);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setPen(QColor(40, 40, 90));
    const QColor fills[3] = {QColor(120, 170, 220), QColor(230, 180, 90), QColor(140, 200, 120)};
    for (int i = 0; i < 3; ++i) {
        p.setBrush(fills[i]);
        // The buildings are 6 px apart; the middle one (i = 1) starts 4 px lower and is 4 px
        // shorter: x 7, y 10, 5 by 9.
        p.drawRect(QRect(1 + i * 6, 6 + (i % 2) * 4, 5, 13 - (i % 2) * 4));
    }
    p.end();
    return QIcon(pm);
}

QString textOf(brisel::DataSet &ds, const char *name)
{
    brisel::Field *f = ds.findField(QLatin1String(name));
    // A missing or null column reads as an empty text.
    return f && !f->isNull() ? f->asString() : QString();
}

} // namespace

namespace MultiProceso {

TEmpresa *TEmpresas::Add()
{
    m_items.push_back(std::make_unique<TEmpresa>());
    // The item lives on the heap, so the returned pointer stays valid when later Adds grow the
    // vector.
    return m_items.back().get();
}

void TEmpresas::Assign(const TEmpresas &other)
{
    // The copies are made before anything is replaced, so a throw while copying leaves this
    // collection untouched.
    std::vector<std::unique_ptr<TEmpresa>> copy;
    copy.reserve(other.m_items.size());
    for (const auto &e : other.m_items)
        copy.push_back(std::make_unique<TEmpresa>(*e));
    m_items = std::move(copy);
}

} // namespace MultiProceso

TMultiProceso::TMultiProceso(QWidget *owner) : QToolButton(owner)
{
    setAutoRaise(true);
    setIcon(multiProcesoGlyph());
    // A click shows any std::exception from Click as a message, including the two thrown before
    // the query.
    connect(this, &QToolButton::clicked, this, [this] {
        try {
            Click();
        } catch (const std::exception &e) {
            brisel::ShowMessage(QString::fromUtf8(e.what()));
        }
    });
}

TMultiProceso::~TMultiProceso() = default;

QString TMultiProceso::companiesStatement(const QString &codUsua)
{
    return QStringLiteral("select b.cod_empr, b.nom_empr, b.dir_empr, b.nit_empr, b.ini_empr, b.rif_empr, "
                          "b.num_segu, b.num_ince, b.pai_empr, b.tip_enti from GN_UEMPR a, GN_EMPRE b "
                          "where a.cod_empr = b.cod_empr and a.cod_usua = ")
        + brisel::sql::quoteLiteral(codUsua) + QStringLiteral(" order by b.nom_empr");
}

void TMultiProceso::Click()
{
    if (!m_remote)
        throw brisel::Exception(QStringLiteral("Valor de la Propiedad \"Servidor Remoto\" No Válido"));
    if (m_codUsua.isEmpty())
        throw brisel::Exception(QStringLiteral("Valor de la Propiedad \"Usuario\" No Válido"));

    try {
        SClientDataSet ds;
        ds.setAutoApply(false);
        ds.setRemoteServer(m_remote);
        ds.setProviderName(m_providerName);
        TFrmEmpresas form(window());

        ds.setCommandText(companiesStatement(m_codUsua));
        ds.open();
        if (ds.isEmpty())
            throw brisel::Exception(QStringLiteral("Usuario No Tiene Permisos para alguna Empresa"));
        QList<qint16> chosen;
        for (int i = 0; i < m_empresas.Count(); ++i)
            chosen << m_empresas.Items(i)->CodEmpr;
        for (ds.first(); !ds.eof(); ds.next()) {
            const qint16 code = qint16(ds.fieldByName(QStringLiteral("cod_empr"))->asInteger());
            // Before any choice has been kept, every company is checked; after that, only those
            // already in Empresas.
            form.addCompany(QString::number(code) + QStringLiteral(". ") + textOf(ds, "nom_empr"),
                            chosen.isEmpty() || chosen.contains(code));
        }

        // On cancel the chosen companies stay as they were.
        const bool ok = brisel::dialogs().execModal(&form) == QDialog::Accepted;
        // Built aside and swapped in, so a failure half-way leaves the chosen companies as they were.
        MultiProceso::TEmpresas accepted;
        for (const QString &text : ok ? form.checkedTexts() : QStringList()) {
            // The code is the text before the first dot: "12. Acme" gives 12.
            const qint16 code = qint16(text.left(text.indexOf(u'.')).trimmed().toInt());
            // Moves the dataset to that company's row so the textOf reads below take its columns;
            // a code that is not found is dropped.
            if (!ds.locate(QStringLiteral("cod_empr"), code))
                continue;
            MultiProceso::TEmpresa *e = accepted.Add();
            e->CodEmpr = code;
            e->NomEmpr = textOf(ds, "nom_empr");
            e->DirEmpr = textOf(ds, "dir_empr");
            if (brisel::Field *f = ds.findField(QStringLiteral("nit_empr")); f && !f->isNull())
                e->NitEmpr = f->asFloat();
            e->IniEmpr = textOf(ds, "ini_empr");
            e->RifEmpr = textOf(ds, "rif_empr");
            e->NumSegu = textOf(ds, "num_segu");
            e->NumInce = textOf(ds, "num_ince");
            if (brisel::Field *f = ds.findField(QStringLiteral("pai_empr")); f && !f->isNull())
                e->PaiEmpr = qint16(f->asInteger());
            e->TipEmpr = textOf(ds, "tip_enti");
        }
        if (ok)
            m_empresas = accepted;
    } catch (const std::exception &e) {
        brisel::MessageBox(QString::fromUtf8(e.what()), QStringLiteral("Brisel HCM"), brisel::MB_ICONERROR);
    }
    // Runs after a shown failure too, but not after the two throws above the try.
    finishClick();
}
