/*
 * Implements the query-by-example tool button. It draws its own glyph, keeps a dataset's base
 * statement, builds field descriptors for the search dialog and rewrites the dataset's command
 * text from the dialog's answers. A click runs the screen's handler and makes sure the base
 * statement was kept and analysed; analizar records the first table's reference, alias and join
 * flags, the NM_CONTR and BI_EMPLE references and the select items. The click then rebuilds the
 * descriptors and calls FboGn_LlamarQBE. An accepted condition goes to Kquery, or to KqueryJoin
 * when contract, personal-data or status filters are involved. Both rewrites check everything
 * before closing the dataset and report failures through raiseCriterio.
 */
#include "components/controls/BSDBQbe.h"

#include "components/controls/LlamarQBE.h"
#include "components/controls/QbeCriteria.h"
#include "platform/core/Component.h"
#include "platform/core/Dialogs.h"
#include "platform/core/Exceptions.h"
#include "platform/core/FormatSettings.h"
#include "platform/data/ClientDataSet.h"
#include "platform/data/DataSetStructure.h"
#include "platform/data/Field.h"
#include "platform/sql/SqlStatement.h"
#include "platform/sql/SqlText.h"

#include <QPainter>

using namespace brisel;
using namespace brisel::sql;

namespace {

// One searchable column of NM_CONTR or BI_EMPLE: the column name, the caption handed to
// qbeFilterCondition, and whether it is text or a date.
struct FilterColumn {
    const char *column;
    const char *caption;
    bool text; ///< compared as a case-insensitive LIKE
    bool date;
};

// In the dialog's row order.
const FilterColumn kContractColumns[TBSDBQbe::kContractFilters] = {
    {"COD_CARG", "Cargo", true, false},
    {"COD_CCOS", "Centro de Costo", false, false},
    {"COD_CENP", "Centro de Trabajo", false, false},
    {"COD_AREA", "Area de Riesgo", false, false},
    {"COD_GPRO", "Grupo de Prototipos", false, false},
    {"COD_TNOM", "Clase de Nómina", false, false},
    {"TIP_CONT", "Tipo de Contrato", true, false},
    {"TIP_SALA", "Tipo de Salario", true, false},
    {"FOR_PAGO", "Forma de Pago", true, false},
    {"COD_ARBO", "Arbol", false, false},
    {"IDE_ARBO", "Identificador de Arbol", true, false},
    {"COD_NIV1", "Código Nivel 1", false, false},
    {"COD_NIV2", "Código Nivel 2", false, false},
    {"COD_NIV3", "Código Nivel 3", false, false},
    {"COD_NIV4", "Código Nivel 4", false, false},
    {"COD_NIV5", "Código Nivel 5", false, false},
    {"COD_NIV6", "Código Nivel 6", false, false},
    {"COD_NIV7", "Código Nivel 7", false, false},
    {"RMT_NIVE", "Dependencia", false, false},
    {"FEC_INGR", "Fecha de Contrato", false, true},
};

// Rows of the BI_EMPLE filters; as with kContractColumns, an entry's index plus one is the row
// number handed to qbeFilterCondition.
const FilterColumn kEmployeeColumns[TBSDBQbe::kEmployeeFilters] = {
    {"NOM_EMPL", "Nombres", true, false},
    {"APE_EMPL", "Apellidos", true, false},
    {"TIP_DOCU", "Tipo de Documento", true, false},
    {"COD_INTE", "Código Interno", true, false},
    {"SEX_EMPL", "Sexo", true, false},
    {"NAC_IONA", "Nacionalidad", true, false},
    {"FEC_NACI", "Fecha de Nacimiento", false, true},
    {"EST_CIVI", "Estado Civil", true, false},
    {"REL_EMPL", "Nro. Documento", true, false},
};

// tableReference compares these, ignoring case, with the last dotted part of each FROM entry;
// KqueryJoin appends them to the FROM when the base statement lacks the table.
const QString kContractTable = QStringLiteral("NM_CONTR");
const QString kEmployeeTable = QStringLiteral("BI_EMPLE");

// Strips any schema prefix, so "dbo.NM_CONTR" gives "NM_CONTR". A name without a dot comes back
// whole, because lastIndexOf returns -1 and mid(0) is the whole string.
QString lastPart(const QString &name)
{
    return name.mid(name.lastIndexOf(u'.') + 1);
}

bool sameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Entries are trimmed before comparing, so " CAS_CONT " in ExcluirCampos still matches.
bool containsName(const QStringList &list, const QString &name)
{
    for (const QString &s : list) {
        if (sameName(s.trimmed(), name))
            return true;
    }
    return false;
}

// How the FROM clause names `table` (its alias, else its name); empty when it does not list it.
QString tableReference(const SqlStatement &st, const QString &table)
{
    // Plain FROM entries come first, then joined tables; the first non-subquery entry whose last
    // name part matches wins.
    QList<TableRef> refs = st.tables();
    for (const JoinRef &j : st.joins())
        refs.append(j.table);
    for (const TableRef &t : std::as_const(refs)) {
        // A subquery is skipped because its name is not a table's.
        if (!t.subquery && sameName(lastPart(t.name), table))
            return t.aliasOrName();
    }
    return {};
}

// One of the button's two glyphs, drawn at run time: a sheet of rows under a magnifying glass, in
// colour for the normal state and in greys for the disabled one.
QPixmap qbeGlyph(int size, bool enabled)
{
    QPixmap pm(size, size);
    // Transparent fill so only the drawn shapes show over the button's background.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // Everything is laid out on a 20-unit grid scaled to the pixmap. For size 16, u is 0.8, so the
    // sheet is 9.6 by 11.2 pixels at an offset of 0.8.
    const qreal u = size / 20.0;
    const QColor sheet = enabled ? QColor(255, 255, 225) : QColor(235, 235, 235);
    const QColor lines = enabled ? QColor(0, 0, 128) : QColor(160, 160, 160);
    const QColor lens = enabled ? QColor(0, 128, 192) : QColor(150, 150, 150);
    const QColor handle = enabled ? QColor(128, 64, 0) : QColor(120, 120, 120);
    p.setPen(QPen(lines, u));
    p.setBrush(sheet);
    p.drawRect(QRectF(1 * u, 1 * u, 12 * u, 14 * u));
    // Four ruled lines across the sheet, at y = 4, 7, 10 and 13 units.
    for (int k = 0; k < 4; ++k)
        p.drawLine(QPointF(3 * u, (4 + 3 * k) * u), QPointF(11 * u, (4 + 3 * k) * u));
    p.setPen(QPen(handle, 2.5 * u, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(14 * u, 14 * u), QPointF(19 * u, 19 * u));
    p.setPen(QPen(lens, 1.8 * u));
    // The half-transparent lens fill lets the sheet's lines show through the glass.
    p.setBrush(QColor(255, 255, 255, enabled ? 150 : 110));
    p.drawEllipse(QPointF(11 * u, 11 * u), 4.5 * u, 4.5 * u);
    return pm;
}

// True when at least one value has non-whitespace text; an all-blank range gives false. KqueryJoin
// uses it on the filter arrays to decide whether a table must be joined.
bool anyNotBlank(const auto &values)
{
    return std::any_of(std::begin(values), std::end(values), [](const QString &v) { return !v.trimmed().isEmpty(); });
}

} // namespace

QIcon TBSDBQbe::glyphs()
{
    QIcon icon;
    // Each of the three sizes gets a normal and a disabled pixmap, so the icon can serve the 20 x
    // 20 size the constructor sets as well as its neighbours.
    for (int size : {16, 20, 24}) {
        icon.addPixmap(qbeGlyph(size, true), QIcon::Normal);
        icon.addPixmap(qbeGlyph(size, false), QIcon::Disabled);
    }
    return icon;
}

TBSDBQbe::TBSDBQbe(QWidget *parent)
    : QToolButton(parent)
{
    setFixedSize(28, 28);
    setAutoRaise(true);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setIcon(glyphs());
    setIconSize(QSize(20, 20));
    setToolTip(QStringLiteral("Query By Example"));
    // Clicks go through onClicked, so exceptions from Click are caught and shown rather than
    // escaping into the event loop.
    connect(this, &QAbstractButton::clicked, this, &TBSDBQbe::onClicked);
}

TBSDBQbe::~TBSDBQbe() = default;

QStringList TBSDBQbe::FiltrosContrato() const
{
    return QStringList(m_contrato.begin(), m_contrato.end());
}

void TBSDBQbe::setFiltrosContrato(const QStringList &values)
{
    for (int i = 0; i < kContractFilters; ++i)
        m_contrato[i] = values.value(i);
}

QStringList TBSDBQbe::FiltrosEmpleado() const
{
    return QStringList(m_empleado.begin(), m_empleado.end());
}

void TBSDBQbe::setFiltrosEmpleado(const QStringList &values)
{
    // Positions past the end of the list become empty through QStringList::value, and values
    // beyond kEmployeeFilters are ignored.
    for (int i = 0; i < kEmployeeFilters; ++i)
        m_empleado[i] = values.value(i);
}

ClientDataSet *TBSDBQbe::clientDataSet() const
{
    // Null both when no dataset is set (a destroyed one clears the QPointer) and when the dataset
    // is not a ClientDataSet; every caller treats the two cases alike.
    return qobject_cast<ClientDataSet *>(FDataSet.data());
}

// ---- statement analysis ---------------------------------------------------------------------------

void TBSDBQbe::analizar(const QString &statement)
{
    // All results are reset first, so an invalid statement leaves them empty or false rather than
    // describing the previous statement.
    GStTabEmpr.clear();
    FExJoin = false;
    FExAlias = false;
    FBoNmContr = false;
    FBoBiEmple = false;
    FCampos.clear();
    m_nmContrRef.clear();
    m_biEmpleRef.clear();

    const SqlStatement st(statement);
    if (!st.isValid())
        return; // the rewrite reports why
    const TableRef first = st.firstTable();
    // A derived table can only be referred to by its alias. A real table is referred to by its
    // alias when it has one, else by its name.
    GStTabEmpr = first.subquery ? first.alias : first.aliasOrName();
    FExAlias = !first.alias.isEmpty();
    FExJoin = st.hasSeveralTables();
    m_nmContrRef = tableReference(st, kContractTable);
    m_biEmpleRef = tableReference(st, kEmployeeTable);
    FBoNmContr = !m_nmContrRef.isEmpty();
    FBoBiEmple = !m_biEmpleRef.isEmpty();

    for (const SelectItem &item : st.selectItems()) {
        SelectInfo info;
        info.name = item.name;
        // The item's text is cut from the statement by its span, so expressions keep their
        // spelling, e.g. "UPPER(b.NOM_EMPL)".
        info.expression = item.expression.of(statement).trimmed();
        // A "*" item or a "T.*" item is marked as a star. For "e.*" the qualifier becomes "e",
        // which descriptorName uses for fields not named explicitly.
        if (info.expression == QLatin1String("*")) {
            info.star = true;
        } else if (info.expression.endsWith(QLatin1String(".*"))) {
            info.star = true;
            info.qualifier = info.expression.left(info.expression.size() - 2).trimmed();
        }
        FCampos.append(info);
    }
}

void TBSDBQbe::guardarBase()
{
    // Only a client dataset has a command text; with any other dataset FSQLOrig keeps its previous
    // value.
    if (ClientDataSet *ds = clientDataSet())
        FSQLOrig = ds->commandText().trimmed();
}

void TBSDBQbe::notarCampos()
{
    // Updated only while the dataset has fields; otherwise the answer from the last time fields
    // were present is kept.
    if (FDataSet && !FDataSet->fields().isEmpty())
        m_tieneCodEmpr = FDataSet->findField(QStringLiteral("COD_EMPR")) != nullptr;
}

void TBSDBQbe::asegurarInicio()
{
    // Once initialised, later uses keep the first base statement, so a command text already
    // rewritten by Kquery is never taken as the new base.
    if (FInicializo)
        return;
    guardarBase();
    if (!FRefrescar)
        analizar(FSQLOrig);
    FInicializo = true;
}

void TBSDBQbe::Inicializar(bool Auditor)
{
    // Unlike asegurarInicio, this always re-reads the base statement. Because both lists are
    // cleared, ConstruirCampos carries over no remembered criteria afterwards.
    gArCampos.clear();
    m_camposNombre.clear();
    gSiCantCampos = 0;
    FAuditor = Auditor;
    FExJoin = false;
    FExAlias = false;
    guardarBase();
    notarCampos();
    if (!FRefrescar)
        analizar(FSQLOrig);
    FInicializo = true;
}

// ---- descriptors ------------------------------------------------------------------------------------

QString TBSDBQbe::descriptorName(const Field &field) const
{
    const QString name = field.fieldName();
    const SelectInfo *match = nullptr;
    const SelectInfo *star = nullptr;
    // A single pass finds the first non-star item whose name matches the field, and the first star
    // item.
    for (const SelectInfo &item : FCampos) {
        if (!match && !item.star && sameName(item.name, name))
            match = &item;
        if (!star && item.star)
            star = &item;
    }
    if (FExJoin) {
        // Several tables: the item as the select list writes it, so the reference is the right
        // table's column (an alias given with AS cannot be used in a WHERE).
        if (match)
            return match->expression;
        // With "SELECT e.*, c.NRO_CONT FROM ...", a field NOM_EMPL that is not named explicitly
        // becomes "e.NOM_EMPL".
        if (star && !star->qualifier.isEmpty())
            return star->qualifier + u'.' + name;
        return name;
    }
    // One table: a computed or renamed item is searched by its expression.
    if (match && !sameName(match->expression, name) && !sameName(lastPart(match->expression), name))
        return match->expression;
    // "SELECT b.NOM_EMPL FROM BI_EMPLE b" matches with an expression whose last part equals the
    // name, so it falls through here and gives "b.NOM_EMPL". Without an alias the bare name is
    // used.
    return FExAlias ? GStTabEmpr + u'.' + name : name;
}

void TBSDBQbe::ConstruirCampos()
{
    // The criteria typed last time, by field name.
    QHash<QString, TValorCampo> recordados;
    // Criteria are keyed by the dataset field name, trimmed and upper-cased, not by the possibly
    // qualified descriptor name. A value therefore survives a change between "NOM_EMPL" and
    // "b.NOM_EMPL". The loop is bounded by both list sizes.
    for (int i = 0; i < gArCampos.size() && i < m_camposNombre.size(); ++i) {
        const QString value = gArCampos.at(i).lStValoCampo.trimmed();
        if (!value.isEmpty())
            recordados.insert(m_camposNombre.at(i).trimmed().toUpper(), TValorCampo{value});
    }
    gArCampos.clear();
    m_camposNombre.clear();
    gSiCantCampos = 0;
    // A dataset closed by an export or a group operation offers the same rows as an open one: its
    // fields are read from the statement's columns.
    if (ClientDataSet *cds = clientDataSet())
        withStructure(*cds, [&] { construirDesdeCampos(recordados); });
    else
        construirDesdeCampos(recordados);
}

void TBSDBQbe::construirDesdeCampos(const QHash<QString, TValorCampo> &recordados)
{
    static const QString casCont = QStringLiteral("CAS_CONT");
    const Field *cas = FDataSet ? FDataSet->findField(casCont) : nullptr;
    // A visible CAS_CONT is removed from the exclusions in every spelling. A missing or hidden one
    // is added once. Either way the ExcluirCampos property itself is changed.
    if (cas && cas->visible()) {
        QStringList kept;
        for (const QString &s : std::as_const(FCamposExcluir)) {
            if (!sameName(s.trimmed(), casCont))
                kept.append(s);
        }
        FCamposExcluir = kept;
    } else if (!containsName(FCamposExcluir, casCont)) {
        FCamposExcluir.append(casCont);
    }
    // When run inside withStructure, this sees the columns even of a closed client dataset.
    notarCampos();

    if (!FDataSet)
        return;
    static const QStringList audit{QStringLiteral("ACT_USUA"), QStringLiteral("ACT_HORA"), QStringLiteral("ACT_ESTA")};
    for (const Field *f : FDataSet->fields()) {
        const QString name = f->fieldName();
        // COD_EMPR is offered only when Refrescar is set.
        if (sameName(name, QStringLiteral("COD_EMPR")) && !FRefrescar)
            continue;
        // Calculated, lookup, blob and hidden fields are never offered. Neither are ADJ_GUID and
        // the excluded names, and the three audit columns are offered only in auditor mode.
        if (f->isCalculated() || f->isLookup() || f->isBlob() || !f->visible())
            continue;
        if (sameName(name, QStringLiteral("ADJ_GUID")) || containsName(FCamposExcluir, name))
            continue;
        if (!FAuditor && containsName(audit, name))
            continue;
        TArCampos c;
        c.lStNombCampo = descriptorName(*f);
        c.lStDescCampo = f->displayLabel();
        c.lStTipoCampo = qbeTypeLetter(f->dataType());
        // A field with no remembered value gets an empty one, because QHash::value returns a
        // default TValorCampo.
        c.lStValoCampo = recordados.value(name.trimmed().toUpper()).VAL_CAMP;
        gArCampos.append(c);
        // Kept index-aligned with gArCampos; the carry-over at the next rebuild pairs them by
        // position.
        m_camposNombre.append(name);
    }
    // Narrowed to qint16 for the dialog's count parameter.
    gSiCantCampos = qint16(gArCampos.size());
}

// ---- click ----------------------------------------------------------------------------------------

void TBSDBQbe::onClicked()
{
    // A click comes from the event loop: its failure is shown here, as the application would.
    try {
        // Abort is swallowed silently; any other brisel::Exception is shown in an error box.
        Click();
    } catch (const Abort &) {
    } catch (const Exception &e) {
        MessageDlg(e.message(), DialogType::Error, BtnOk);
    }
}

void TBSDBQbe::Click()
{
    // The screen's handler runs before asegurarInicio, so on the first click whatever it sets on
    // the dataset is in place when the base statement is kept.
    if (FOnClick)
        FOnClick();
    asegurarInicio();
    // With Refrescar the statement is analysed at each use, so the descriptors are qualified too.
    if (FRefrescar)
        analizar(FSQLOrig);
    const QString code = m_codEmpr.trimmed();
    // clausula is 1 only when there is no company code (empty or "0") and the button's tag is 0.
    // For example, code "5" gives 0 whatever the tag is.
    const qint16 clausula = ((code.isEmpty() || code == QLatin1String("0")) && tagOf(this) == 0) ? 1 : 0;

    FStTabla = GStTabEmpr;
    ConstruirCampos();
    QString condicion;
    // The dialog is owned by the top-level window when the button has a parent; otherwise it has
    // no owner.
    QWidget *owner = parentWidget() ? window() : nullptr;
    auto &c = m_contrato;
    auto &e = m_empleado;
    const bool accepted = FboGn_LlamarQBE(owner, FBoBiEmple, FBoNmContr, FPermiteFiltro, FStTabla, FBoFiltroAdicionalContr,
                                          FBoFiltroAdicionalEmple, c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8], c[9],
                                          c[10], c[11], c[12], c[13], c[14], c[15], c[16], c[17], c[18], c[19], e[0], e[1], e[2],
                                          e[3], e[4], e[5], e[6], e[7], e[8], FStValorIndicador, gArCampos, gSiCantCampos,
                                          clausula, condicion, FRestringir, FPregTodo, FFormatoFecha);
    // A cancelled dialog leaves the dataset untouched.
    if (!accepted)
        return;
    // The flags alone select the join rewrite even when every filter value is blank. In that case
    // KqueryJoin joins no table but still rebuilds the statement around the first table.
    if (FBoFiltroAdicionalContr || FBoFiltroAdicionalEmple || !FStValorIndicador.trimmed().isEmpty())
        KqueryJoin(condicion);
    else
        Kquery(condicion);
}

// ---- rewriting --------------------------------------------------------------------------------------

int TBSDBQbe::codigoEmpresa() const
{
    // Blank gives 0 and " 12 " gives 12. Text such as "A1" throws, and both rewrites report that
    // through raiseCriterio.
    const QString code = m_codEmpr.trimmed();
    if (code.isEmpty())
        return 0;
    bool ok = false;
    const int value = code.toInt(&ok);
    if (!ok)
        throw Exception(QStringLiteral("Código de empresa no válido: %1").arg(code));
    return value;
}

QString TBSDBQbe::formatoFechaEfectivo() const
{
    // Both are in the suite's letters already: a blank format of the button is the process-wide one.
    const DateFormat own = DateFormat(FFormatoFecha).trimmed();
    return own.isBlank() ? formatSettings().shortDateFormat.trimmed().text() : own.text();
}

QString TBSDBQbe::withConsulta(const QString &statement, const QString &pStConsulta)
{
    const Tokens t = tokenize(pStConsulta);
    if (!t.ok())
        throw Exception(QStringLiteral("Condición no válida: %1").arg(tokenizeErrorText(t.error)));
    // ORDER BY is only recognised at depth 0, so one inside a subquery of the condition stays part
    // of the condition.
    int orderAt = -1;
    for (int k = 0; k + 1 < t.tokens.size(); ++k) {
        if (t.tokens.at(k).depth == 0 && t.tokens.at(k).isKeyword(pStConsulta, u"ORDER") && t.tokens.at(k + 1).isKeyword(pStConsulta, u"BY")) {
            orderAt = k;
            break;
        }
    }
    const int conditionTokens = orderAt < 0 ? int(t.tokens.size()) : orderAt;
    // " where " alone is one WHERE token, so nothing is added, and an empty text has no tokens at
    // all. " where X = 1 order by Y" is split so that " where X = 1" goes to addCondition and
    // "order by Y" goes to replaceOrderBy.
    const bool joiningWordOnly = conditionTokens == 1
        && (t.tokens.first().isKeyword(pStConsulta, u"WHERE") || t.tokens.first().isKeyword(pStConsulta, u"AND"));
    QString out = statement;
    if (conditionTokens > 0 && !joiningWordOnly) {
        const QString condition = orderAt < 0 ? pStConsulta : pStConsulta.left(t.tokens.at(orderAt).begin);
        out = addCondition(out, condition);
    }
    if (orderAt >= 0)
        out = replaceOrderBy(out, pStConsulta.mid(t.tokens.at(orderAt).begin));
    return out;
}

void TBSDBQbe::raiseCriterio(const QString &message, const QString &statement)
{
    // The parts are separated by carriage returns. The text is stored before throwing, so owner
    // forms can read MensajeError after catching.
    FMensajeError = message + u'\r' + QStringLiteral("Criterio de Busqueda :") + u'\r' + statement;
    throw Exception(FMensajeError);
}

void TBSDBQbe::openRewritten(ClientDataSet &ds, const QString &statement)
{
    ds.setCommandText(statement);
    try {
        ds.open();
    } catch (const DatabaseError &e) {
        // Closed again on failure. The statement reported is the command text as the dataset holds
        // it.
        ds.close();
        raiseCriterio(e.message(), ds.commandText().trimmed());
    }
}

void TBSDBQbe::Kquery(const QString &pStConsulta)
{
    ClientDataSet *ds = clientDataSet();
    // A dataset that is not a client dataset has no command text to rewrite, so it is only closed.
    if (!ds) {
        if (FDataSet)
            FDataSet->close();
        return;
    }
    asegurarInicio();
    // Checks for COD_EMPR while the dataset may still be open, before closing drops its fields.
    notarCampos();
    if (FRefrescar)
        analizar(FSQLOrig);

    // Everything that can be refused is checked before the dataset is touched: a refusal leaves
    // the screen showing what it showed.
    QString statement = FSQLOrig.trimmed();
    QString companyColumn;
    try {
        if (const int code = codigoEmpresa(); code != 0) {
            // Qualified by the first table's reference whenever the statement joins or aliases,
            // e.g. "b.COD_EMPR = 12"; otherwise "COD_EMPR = 12".
            companyColumn = ((FExJoin || FExAlias) ? GStTabEmpr + QStringLiteral(".COD_EMPR") : QStringLiteral("COD_EMPR"))
                + QStringLiteral(" = ") + QString::number(code);
            statement = addCondition(statement, companyColumn);
        }
    } catch (const Exception &e) {
        raiseCriterio(e.message(), statement);
    }
    try {
        // Its result is discarded; this pass only refuses a bad condition before the dataset is
        // closed. The real rewrite runs later, on the command text as OnSetupParametros leaves it.
        withConsulta(statement, pStConsulta);
    } catch (const Exception &e) {
        raiseCriterio(e.message(), statement + pStConsulta);
    }

    ds->close();
    ds->setCommandText(QString());
    ds->setCommandText(FSQLOrig);
    // With a company filter the command text becomes the filtered statement; without one it stays
    // the base statement.
    if (!companyColumn.isEmpty())
        ds->setCommandText(statement);
    if (FOnSetupParametros)
        FOnSetupParametros();
    // Re-read so that changes made by the handler are kept under the user's condition.
    statement = ds->commandText().trimmed();
    try {
        statement = withConsulta(statement, pStConsulta);
    } catch (const Exception &e) {
        raiseCriterio(e.message(), statement + pStConsulta);
    }
    openRewritten(*ds, statement);
}

QString TBSDBQbe::filterCondition(const QString &qualifier, int column, bool contract, const QString &value) const
{
    // column must be 0 to 19 for a contract filter and 0 to 8 for an employee filter. The
    // qualified column (e.g. "X.COD_CARG"), the effective date format, the 1-based row and the
    // caption all go to qbeFilterCondition.
    const FilterColumn &c = contract ? kContractColumns[column] : kEmployeeColumns[column];
    return qbeFilterCondition(qualifier + u'.' + QLatin1String(c.column), value, formatoFechaEfectivo(), column + 1,
                              QString::fromUtf8(c.caption));
}

void TBSDBQbe::KqueryJoin(const QString &pStConsulta)
{
    gStDriver = QStringLiteral("MSSQL");
    ClientDataSet *ds = clientDataSet();
    if (!ds) {
        if (FDataSet)
            FDataSet->close();
        return;
    }
    asegurarInicio();
    // Closing drops the fields made at open: look before (a closed dataset keeps what was seen last).
    notarCampos();
    // Captured before anything closes the dataset.
    const bool hasCodEmpr = m_tieneCodEmpr;
    const QString base = FSQLOrig.trimmed();
    if (FRefrescar)
        analizar(base);

    QString statement = base;
    try {
        const SqlStatement st(base);
        if (!st.isValid())
            throw Exception(st.errorText());
        // T qualifies every link condition, so it is the first table's reference exactly as
        // analizar found it.
        const QString T = GStTabEmpr;
        QString fromPart = st.from().of(base).trimmed();
        const int code = codigoEmpresa();
        const QString companyCondition = code != 0 ? T + QStringLiteral(".COD_EMPR = ") + QString::number(code) : QString();

        QStringList conditions;
        if (!companyCondition.isEmpty())
            conditions.append(companyCondition);

        bool contractLevel = false;
        // True when any descriptor mentions NRO_CONT, e.g. "c.NRO_CONT". Rows are then contracts:
        // the NM_CONTR link also matches NRO_CONT, and the joined rows are selected directly.
        for (const TArCampos &c : std::as_const(gArCampos))
            contractLevel = contractLevel || c.lStNombCampo.toUpper().contains(QLatin1String("NRO_CONT"));

        // Status letters in their fixed order; anything else in the text is ignored.
        QStringList letters;
        // An indicator of "ra" gives 'A' and 'R', in that order; other characters are ignored.
        for (const QChar l : QStringLiteral("AIPJBR")) {
            if (FStValorIndicador.toUpper().contains(l))
                letters.append(quoteLiteral(QString(l)));
        }

        if ((FBoFiltroAdicionalContr && anyNotBlank(m_contrato)) || !letters.isEmpty()) {
            QString X = m_nmContrRef;
            if (X.isEmpty()) {
                // When the base statement does not name NM_CONTR, the table is appended to the
                // FROM as a comma join. The equality conditions below then link it on company and
                // employee.
                fromPart += QStringLiteral(", ") + kContractTable;
                X = kContractTable;
            }
            conditions.append(T + QStringLiteral(".COD_EMPR = ") + X + QStringLiteral(".COD_EMPR"));
            conditions.append(T + QStringLiteral(".COD_EMPL = ") + X + QStringLiteral(".COD_EMPL"));
            if (contractLevel)
                conditions.append(T + QStringLiteral(".NRO_CONT = ") + X + QStringLiteral(".NRO_CONT"));
            if (FBoFiltroAdicionalContr) {
                for (int i = 0; i < kContractFilters; ++i) {
                    if (!m_contrato[i].trimmed().isEmpty()) {
                        const QString cond = filterCondition(X, i, true, m_contrato[i]);
                        if (!cond.isEmpty())
                            conditions.append(cond);
                    }
                }
            }
            if (!letters.isEmpty())
                conditions.append(X + QStringLiteral(".IND_ACTI in (") + letters.join(u',') + u')');
        }

        if (FBoFiltroAdicionalEmple && anyNotBlank(m_empleado)) {
            QString X = m_biEmpleRef;
            if (X.isEmpty()) {
                fromPart += QStringLiteral(", ") + kEmployeeTable;
                X = kEmployeeTable;
            }
            // BI_EMPLE is linked on company only when the dataset has COD_EMPR and a company
            // filter is in use.
            if (hasCodEmpr && !companyCondition.isEmpty())
                conditions.append(T + QStringLiteral(".COD_EMPR = ") + X + QStringLiteral(".COD_EMPR"));
            conditions.append(T + QStringLiteral(".COD_EMPL = ") + X + QStringLiteral(".COD_EMPL"));
            for (int i = 0; i < kEmployeeFilters; ++i) {
                if (!m_empleado[i].trimmed().isEmpty()) {
                    const QString cond = filterCondition(X, i, false, m_empleado[i]);
                    if (!cond.isEmpty())
                        conditions.append(cond);
                }
            }
        }

        // The base statement's own WHERE stays; its ORDER BY does not.
        auto restricted = [&](QString sql) {
            // The base WHERE is added as one more condition, then each built condition in turn,
            // each one through addCondition.
            if (st.where().isValid())
                sql = addCondition(sql, st.where().of(base));
            for (const QString &c : std::as_const(conditions))
                sql = addCondition(sql, c);
            return sql;
        };

        if (contractLevel) {
            statement = restricted(QStringLiteral("SELECT ") + T + QStringLiteral(".* FROM ") + fromPart);
        } else {
            // Employees matching every filter are found by a DISTINCT subquery over the joined
            // FROM. The outer statement reads only the first table, so the joins cannot repeat its
            // rows. Example: "SELECT b.* FROM BI_EMPLE b WHERE b.COD_EMPR = 1 AND b.COD_EMPL IN (
            // SELECT DISTINCT b.COD_EMPL FROM ... )".
            const QString inner = restricted(QStringLiteral("SELECT DISTINCT ") + T + QStringLiteral(".COD_EMPL FROM ") + fromPart);
            statement = QStringLiteral("SELECT ") + T + QStringLiteral(".* FROM ") + st.firstTable().span.of(base).trimmed();
            if (!companyCondition.isEmpty())
                statement = addCondition(statement, companyCondition);
            statement = addCondition(statement, T + QStringLiteral(".COD_EMPL IN ( ") + inner + u')');
        }
        // The user's condition and ordering go on the outer statement, not on the subquery.
        statement = withConsulta(statement, pStConsulta);
    } catch (const Exception &e) {
        // Refused before the dataset was touched: the screen keeps what it showed.
        raiseCriterio(e.message(), statement == base ? base + pStConsulta : statement);
    }
    // From here on the dataset is changed; it is reopened on the rebuilt statement.
    ds->close();
    ds->setCommandText(QString());
    ds->setCommandText(statement);
    if (FOnSetupParametros)
        FOnSetupParametros();
    // Reads back the command text, so whatever OnSetupParametros changed is what runs.
    openRewritten(*ds, ds->commandText().trimmed());
}
