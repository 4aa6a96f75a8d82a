/*
 * Builds the four client datasets of one attachment group over a shared remote connection and runs
 * their lookups in a fixed order. readWebServices first learns whether the company has a storage
 * service and its address. prepareGroup then picks the group statement from that answer, and
 * openGroup opens the group row and chains into openLines for its lines. The statements are held
 * as static text, and parameters are rewritten in place when their shape matches, so a lookup
 * repeated at every scroll reuses what each dataset already holds. With setKeepFields on, each
 * dataset keeps the fields of its open and has its controls disabled.
 */
#include "components/documents/AdjuntosGrupo.h"

#include "components/data/SClientDataSet.h"
#include "components/documents/MTOMClientLibrary.h"
#include "platform/core/Exceptions.h"
#include "platform/data/Field.h"
#include "platform/data/Params.h"

#include <algorithm>
#include <cstddef>


namespace brisel::documents {

namespace {

// Only the address is read: the row also holds the service's database password, which no client needs.
const QStringList kWebseSql = {QStringLiteral("Select WES_URLU from Gn_WEBSE "), QStringLiteral("where  COD_EMPR = :P_COD_EMPR "),
                               QStringLiteral("and    TIP_SERV = :P_TIP_SERV ")};

// Returns the document types linked to the program through BI_DDOPR; when the program has no link
// at all, the NOT EXISTS branch returns every document type of the company instead.
const QString kDocumSql = QStringLiteral(
    " SELECT A.COD_DOCU, A.NOM_DOCU  FROM BI_DOCUM A, BI_DDOPR B  WHERE A.COD_EMPR = B.COD_EMPR    AND A.COD_DOCU = B.COD_DOCU "
    "   AND A.COD_EMPR = :P_COD_EMPR    AND UPPER(B.COD_PROG) = UPPER(:P_COD_PROG)  UNION  SELECT COD_DOCU, NOM_DOCU  FROM BI_DOCUM "
    " WHERE COD_EMPR = :P_COD_EMPR    AND NOT EXISTS (      SELECT 1      FROM BI_DOCUM A, BI_DDOPR B      WHERE A.COD_EMPR = B.COD_EMPR "
    "       AND A.COD_DOCU = B.COD_DOCU        AND A.COD_EMPR = :P_COD_EMPR        AND UPPER(B.COD_PROG) = UPPER(:P_COD_PROG)    ) ");

// Returns the lines of one group ordered by ADJ_CONT; openLines binds RAD_CONT 0 here when there
// is no group row.
const QString kLinesSql = QStringLiteral(
    " SELECT COD_EMPR, RAD_CONT, ADJ_CONT, ADJ_NOMB, ACT_ESTA, ACT_HORA, ADJ_TIPO, ACT_USUA FROM GN_ADJUN "
    " WHERE COD_EMPR = :COD_EMPR AND RAD_CONT = :RAD_CONT ORDER BY ADJ_CONT ");

// Sets a dataset's parameters: in place while the list holds the same names and types in the same
// order (the lookup the button repeats at every scroll), anew otherwise.
template <std::size_t N>
void setParams(ParamList &params, Param (&&values)[N])
{
    // Same shape means an equal count and, position by position, an equal name and type; values
    // are not compared. Example: a repeated lookup with COD_EMPR, PRO_CODI, PST_RAD_TABL and
    // RAD_LLAV keeps the list and only moves the four new values in, while a switch of the last
    // name to ADJ_GUID rebuilds it.
    bool same = params.count() == int(N);
    for (std::size_t i = 0; same && i < N; ++i)
        same = params[int(i)].name == values[i].name && params[int(i)].type == values[i].type;
    if (same) {
        for (std::size_t i = 0; i < N; ++i)
            params[int(i)].value = std::move(values[i].value);
        return;
    }
    // The list is rebuilt from scratch, so no parameter of the previous shape is left behind.
    params.clear();
    for (const Param &p : values)
        params.add(p.name, p.type, p.value);
}

// `name` trimmed and in upper case; a name already so (the button stores its table that way) is
// taken as it is, without the case tables.
QString upperName(const QString &name)
{
    // A name counts as plain when it is non-empty, has no leading or trailing space, and every
    // character is ASCII but not a lower-case letter. Example: "ABC_1" is returned as is, while "
    // abc_1" goes through trimmed().toUpper(). A non-ASCII character always takes the slow path.
    const bool plain = !name.isEmpty() && !name.front().isSpace() && !name.back().isSpace()
        && std::all_of(name.begin(), name.end(), [](QChar c) { return c.unicode() < 0x80 && !(c >= u'a' && c <= u'z'); });
    return plain ? name : name.trimmed().toUpper();
}

QStringList buildGroupSql(bool withGuid, bool byGuid)
{
    QStringList sql = {QStringLiteral(" SELECT GN_RADJU.ACT_ESTA, GN_RADJU.ACT_USUA, GN_RADJU.ACT_HORA, "),
                       QStringLiteral("GN_RADJU.COD_EMPR, GN_RADJU.RAD_CONT, GN_RADJU.RAD_TABL, "),
                       QStringLiteral("        GN_RADJU.PRO_CODI, GN_RADJU.RAD_LLAV ")};
    if (withGuid)
        sql << QStringLiteral(" ,GN_RADJU.ADJ_GUID ");
    sql << QStringLiteral("FROM    GN_RADJU ") << QStringLiteral("WHERE GN_RADJU.COD_EMPR = :COD_EMPR ")
        << QStringLiteral("  AND GN_RADJU.PRO_CODI = :PRO_CODI ") << QStringLiteral("  AND UPPER (GN_RADJU.RAD_TABL) = UPPER (:PST_RAD_TABL) ");
    // The ADJ_GUID filter is used only when the column is also selected; withGuid false with
    // byGuid true still filters by RAD_LLAV.
    sql << (withGuid && byGuid ? QStringLiteral("  AND GN_RADJU.ADJ_GUID = :ADJ_GUID ") : QStringLiteral("  AND GN_RADJU.RAD_LLAV = :RAD_LLAV "));
    return sql;
}

// The three group statements, built once: a dataset holding one of them compares equal at once.
const QStringList &groupLines(bool withGuid, bool byGuid)
{
    // Three variants are indexed 0 (no GUID), 1 (GUID selected, found by key) and 2 (GUID selected
    // and used as filter). They are built on the first call, so every call hands out the same
    // objects.
    static const QStringList lines[3] = {buildGroupSql(false, false), buildGroupSql(true, false), buildGroupSql(true, true)};
    return lines[withGuid ? (byGuid ? 2 : 1) : 0];
}

std::unique_ptr<SClientDataSet> clientDataSet(const char *name, const char *provider, RemoteConnection *remote)
{
    auto ds = std::make_unique<SClientDataSet>();
    ds->setObjectName(QString::fromLatin1(name));
    ds->setProviderName(QString::fromLatin1(provider));
    ds->setRemoteServer(remote);
    return ds;
}

} // namespace

// The group dataset gets no statement here, because prepareGroup chooses it once the service
// answer is known.
AdjuntosGrupo::AdjuntosGrupo(RemoteConnection *remote)
    : m_remote(remote)
    , m_webse(clientDataSet("SClntDtStGnWebse", "DtsPTemporal", remote))
    , m_docum(clientDataSet("SClntDtStBiDocum", "DtsPTemporal", remote))
    , m_radju(clientDataSet("QryGnRadju", "DtsPGnRadju", remote))
    , m_adjun(clientDataSet("QryGnAdjun", "DtsPGnAdjun", remote))
{
    // The statements that never change are set once: the button looks a group up at every scroll.
    m_webse->SetSQLQuery(kWebseSql);
    m_docum->setCommandText(kDocumSql);
    m_adjun->setCommandText(kLinesSql);
}

AdjuntosGrupo::~AdjuntosGrupo() = default;

SClientDataSet &AdjuntosGrupo::webServices() const { return *m_webse; }
SClientDataSet &AdjuntosGrupo::documentTypes() const { return *m_docum; }
SClientDataSet &AdjuntosGrupo::group() const { return *m_radju; }
SClientDataSet &AdjuntosGrupo::lines() const { return *m_adjun; }

void AdjuntosGrupo::setKeepFields(bool on)
{
    // Returning when the flag is unchanged means each real change calls disableControls or
    // enableControls exactly once on every dataset.
    if (on == m_keepFields)
        return;
    m_keepFields = on;
    for (SClientDataSet *ds : {m_webse.get(), m_docum.get(), m_radju.get(), m_adjun.get()}) {
        if (on)
            ds->disableControls();
        else
            ds->enableControls();
    }
}

void AdjuntosGrupo::readWebServices(int company, const QString &program)
{
    // Service state is reset before the read, so an empty answer, or an open that raises, leaves
    // useService false and no address.
    m_useService = false;
    m_serviceUrl.clear();
    m_webse->close();
    setParams(m_webse->params(), {{QStringLiteral("P_COD_EMPR"), FieldType::Integer, company},
                                  {QStringLiteral("P_TIP_SERV"), FieldType::String, QStringLiteral("M")}});
    m_webse->open();
    opened(*m_webse);
    // Any row at all means the company uses the storage service; its address is taken trimmed from
    // that row.
    if (!m_webse->isEmpty()) {
        m_useService = true;
        m_serviceUrl = m_webse->fieldByName(QStringLiteral("WES_URLU"))->asString().trimmed();
    }
    // The document types are read on every call, whatever the service answer was.
    m_docum->close();
    setParams(m_docum->params(), {{QStringLiteral("P_COD_EMPR"), FieldType::SmallInt, company},
                                  {QStringLiteral("P_COD_PROG"), FieldType::String, program}});
    m_docum->open();
    opened(*m_docum);
}

QString AdjuntosGrupo::webServicesSql()
{
    return kWebseSql.join(QStringLiteral("\r\n"));
}
QString AdjuntosGrupo::documentTypesSql() { return kDocumSql; }
QString AdjuntosGrupo::linesSql() { return kLinesSql; }

QStringList AdjuntosGrupo::groupSql(bool withGuid, bool byGuid)
{
    return groupLines(withGuid, byGuid);
}

void AdjuntosGrupo::prepareGroup(bool withGuid)
{
    m_radju->close();
    // prepareGroup must follow readWebServices, since it reads m_useService both for the filter
    // and for the statement variant. Example: withGuid true and no service give variant 1, with
    // ADJ_GUID selected but the group found by RAD_LLAV, and findsByGuid false.
    m_byGuid = withGuid && m_useService;
    const QStringList &sql = groupLines(withGuid, m_useService);
    // An unchanged statement returns without touching the dataset's statement or fields.
    if (m_radju->sqlLines() == sql)
        return;
    // Kept fields belong to the old select list, and adding or dropping ADJ_GUID changes that
    // list.
    if (m_keepFields)
        m_radju->removeAllFields(); // the fields kept for the other statement
    m_radju->SetSQLQuery(sql);
}

void AdjuntosGrupo::openGroup(int company, const QString &program, const QString &table, const QString &keyOrGuid)
{
    m_radju->close();
    // The fourth parameter takes its name from m_byGuid as set by the last prepareGroup, so it
    // matches the chosen filter; a switch of name makes setParams rebuild the list.
    setParams(m_radju->params(), {{QStringLiteral("COD_EMPR"), FieldType::SmallInt, company},
                                  {QStringLiteral("PRO_CODI"), FieldType::String, program},
                                  {QStringLiteral("PST_RAD_TABL"), FieldType::String, upperName(table)},
                                  {m_byGuid ? QStringLiteral("ADJ_GUID") : QStringLiteral("RAD_LLAV"), FieldType::String, keyOrGuid.trimmed()}});
    m_radju->open();
    opened(*m_radju);
    // The lines are reopened with every group open, so hasLines answers for the group just read.
    openLines(company);
}

void AdjuntosGrupo::openLines(int company)
{
    m_adjun->close();
    // A closed or empty group still opens the lines, with RAD_CONT 0.
    const int group = m_radju->active() && !m_radju->isEmpty() ? m_radju->fieldByName(QStringLiteral("RAD_CONT"))->asInteger() : 0;
    setParams(m_adjun->params(), {{QStringLiteral("COD_EMPR"), FieldType::SmallInt, company}, {QStringLiteral("RAD_CONT"), FieldType::Integer, group}});
    m_adjun->open();
    opened(*m_adjun);
}

void AdjuntosGrupo::opened(SClientDataSet &ds)
{
    if (m_keepFields)
        ds.keepFields();
}

bool AdjuntosGrupo::hasLines() const
{
    // Returns false while the lines dataset is closed, so it can be asked before any group was
    // opened.
    return m_adjun->active() && !m_adjun->isEmpty();
}

bool AdjuntosGrupo::serviceHasAttachments(int company, const QString &guid) const
{
    // A new service object is made for each call, pointed at the address from the last
    // readWebServices.
    TMTOMDBStoreNativeObject service;
    service.setURL(m_serviceUrl);
    service.KEY()->EMPRESA = company;
    service.KEY()->GUID = guid;
    const SMTOMServiceManager::T_SALIDA2 r = service.ViewListOfAttachments();
    // Attachments are reported only for exit code 0 with a non-blank description; any other code
    // counts as none rather than raising.
    return r.CODIGO_SALIDA() == 0 && !r.DESCRIPCION_SALIDA().trimmed().isEmpty();
}

} // namespace brisel::documents
