// The selection button: the statements Kquery and KqueryJoin build from the screen's base statement,
// the field descriptors it offers the dialog, and a click driven through the dialog.
#include "components/controls/BQBE.h"
#include "components/controls/BSDBQbe.h"
#include "components/data/SClientDataSet.h"
#include "platform/core/Component.h"
#include "platform/core/Exceptions.h"
#include "platform/data/Field.h"
#include "support/Support.h"

#include <QCheckBox>
#include <QTableWidget>
#include <gtest/gtest.h>

using namespace brisel;

namespace {

// Records what the dataset fetches and answers with a fixed layout (or a database error).
class RecordingServer : public AppServer {
public:
    // The layout every fetch returns. Screen fills it through layout() before the dataset opens,
    // so the opening fetch and every later one give the same columns.
    QList<FieldMeta> fields;
    // Each command text fetched, trimmed, in call order. Screen clears it after the initial open,
    // so only statements the button issues remain. Tests read the last entry or check that the
    // list stayed empty to prove nothing ran.
    QStringList fetched;
    // Overwritten on every fetch. It holds only the parameters of the most recent statement, which
    // is how the OnSetupParametros test sees what reached the server.
    Params lastParams;
    // When non-empty, fetch throws DatabaseError with this text. It throws after recording the
    // statement and parameters, so the failing statement is still in fetched.
    QString failWith;

    // The statement and parameters are recorded before the failure check. A failing run therefore
    // still leaves its statement for last() and the error message to be compared against.
    Packet fetch(const QString &, const QString &commandText, const Params &params) override
    {
        fetched << commandText.trimmed();
        lastParams = params;
        if (!failWith.isEmpty())
            throw DatabaseError(failWith);
        Packet p;
        p.fields = fields;
        return p;
    }
    // Never reached by these tests: the button only reads here, so apply, execute and call return
    // empty results.
    ApplyResult apply(const QString &, const QString &, const Delta &, int) override { return {}; }
    qint64 execute(const QString &, const QString &, const Params &) override { return 0; }
    QVariant call(const QString &, QVariantList &) override { return {}; }
};

// Field types by the suite's naming: FEC_ dates, COD_/NRO_ numbers, FOT_ blobs, the rest text.
QList<FieldMeta> layout(const QStringList &names)
{
    QList<FieldMeta> out;
    for (const QString &n : names) {
        FieldMeta f;
        f.name = n;
        // The prefix picks the type. For example FEC_NACI becomes Date, NRO_CONT becomes Integer,
        // FOT_EMPL becomes Blob, and VAL_ACUM or CAS_CONT, which match no prefix, fall through to
        // String.
        f.type = n.startsWith("FEC_") ? FieldType::Date
            : (n.startsWith("COD_") || n.startsWith("NRO_")) ? FieldType::Integer
            : n.startsWith("FOT_") ? FieldType::Blob
                                   : FieldType::String;
        // Every field gets size 40 whatever its type.
        f.size = 40;
        out << f;
    }
    return out;
}

// COD_EMPR comes first, as in the other layouts used here. The Kquery cases and the employee join
// cases share this list.
const QStringList kEmployeeFields{"COD_EMPR", "COD_EMPL", "NOM_EMPL", "APE_EMPL", "FEC_NACI"};

// A screen: a client dataset on the recording server, opened on its base statement, and its button.
struct Screen {
    // Order matters here. The layout must be on the server before open(), and beforeOpen runs
    // after the command text is set but before open(). That is why a field added there, such as
    // the calculated one in the Campos test, exists when the dataset opens.
    Screen(const QString &base, const QStringList &fieldNames, int tag = 0, const QString &company = "7",
           const std::function<void(SClientDataSet &)> &beforeOpen = {})
    {
        server->fields = layout(fieldNames);
        ds.setProviderName("DtsPTemporal");
        ds.setAppServer(server);
        ds.setCommandText(base);
        if (beforeOpen)
            beforeOpen(ds);
        ds.open();
        // Forget the opening fetch, so last() and fetched.isEmpty() only reflect what the button
        // runs.
        server->fetched.clear();
        button.setDataset(&ds);
        button.setFormatoFecha("dd/mm/yyyy");
        button.setFCodEmpr(company);
        // Company, date format and tag are all in place before Inicializar(false). The Campos test
        // calls Inicializar again with its own auditor flag after changing Refrescar and the
        // exclusions.
        setTag(&button, tag);
        button.Inicializar(false);
    }
    // The statement is simplified, collapsing runs of whitespace, so the expectations are written
    // with single spaces. It is an empty QString when nothing was fetched.
    QString last() const { return server->fetched.isEmpty() ? QString() : server->fetched.last().simplified(); }

    // Members are destroyed in reverse order, so the button goes first, then the dataset it points
    // to, then the server. The server is a shared_ptr because setAppServer receives it.
    std::shared_ptr<RecordingServer> server = std::make_shared<RecordingServer>();
    SClientDataSet ds;
    TBSDBQbe button;
};

// consulta is the condition text in the form the button receives it, led by " and " or " where ".
// expected is the whole statement as last() returns it.
struct RewriteCase {
    const char *name;
    const char *base;
    int tag;
    const char *company;
    const char *consulta;
    const char *expected;
};

TEST(BSDBQbeKquery, BaseStatementCompanyFilterAndCondition)
{
    // Worked case: base "SELECT * FROM BI_EMPLE", company 7 and " and (UPPER(NOM_EMPL)...)" give
    // "... WHERE COD_EMPR = 7 AND (...)". With company "0" or " ", no company filter is added, and
    // the condition's leading word becomes the statement's WHERE. A base WHERE containing OR is
    // wrapped in parentheses before the new terms are ANDed on.
    const RewriteCase cases[] = {
        {"text criterion, company 7", "SELECT * FROM BI_EMPLE", 0, "7", " and (UPPER(NOM_EMPL) like UPPER('ANA'))",
         "SELECT * FROM BI_EMPLE WHERE COD_EMPR = 7 AND (UPPER(NOM_EMPL) like UPPER('ANA'))"},
        {"alias qualifies the company", "SELECT * FROM BI_EMPLE A", 0, "7", " and (UPPER(A.NOM_EMPL) like UPPER('ANA'))",
         "SELECT * FROM BI_EMPLE A WHERE A.COD_EMPR = 7 AND (UPPER(A.NOM_EMPL) like UPPER('ANA'))"},
        {"several tables, Tag set", "SELECT A.COD_EMPL, B.NOM_CARG FROM NM_CONTR A, NM_CARGO B WHERE A.COD_CARG = B.COD_CARG", 1, "7",
         " and (A.COD_EMPL=5)",
         "SELECT A.COD_EMPL, B.NOM_CARG FROM NM_CONTR A, NM_CARGO B WHERE A.COD_CARG = B.COD_CARG AND A.COD_EMPR = 7 AND (A.COD_EMPL=5)"},
        {"company 0 opens with where", "SELECT * FROM BI_EMPLE", 0, "0", " where  (COD_EMPL=5)", "SELECT * FROM BI_EMPLE WHERE (COD_EMPL=5)"},
        {"no company", "SELECT * FROM BI_EMPLE", 0, " ", " where  (COD_EMPL=5)", "SELECT * FROM BI_EMPLE WHERE (COD_EMPL=5)"},
        {"base WHERE with OR is wrapped", "SELECT * FROM BI_EMPLE WHERE SEX_EMPL = 'F' OR SEX_EMPL = 'M'", 1, "7", " and (COD_EMPL=5)",
         "SELECT * FROM BI_EMPLE WHERE (SEX_EMPL = 'F' OR SEX_EMPL = 'M') AND COD_EMPR = 7 AND (COD_EMPL=5)"},
        {"condition with OR stays inside its parentheses", "SELECT * FROM BI_EMPLE", 0, "7", " and NOM_EMPL = 'X' or 1=1",
         "SELECT * FROM BI_EMPLE WHERE COD_EMPR = 7 AND (NOM_EMPL = 'X' or 1=1)"},
        {"the user's ordering replaces the base one", "SELECT * FROM BI_EMPLE ORDER BY COD_EMPL", 0, "7",
         " and (COD_EMPL=5) order by NOM_EMPL DESC", "SELECT * FROM BI_EMPLE WHERE COD_EMPR = 7 AND (COD_EMPL=5) ORDER BY NOM_EMPL DESC"},
        {"the base ordering stays without one", "SELECT * FROM BI_EMPLE ORDER BY COD_EMPL", 0, "7", " and (COD_EMPL=5)",
         "SELECT * FROM BI_EMPLE WHERE COD_EMPR = 7 AND (COD_EMPL=5) ORDER BY COD_EMPL"},
        {"ordering alone", "SELECT * FROM BI_EMPLE", 0, "0", " order by COD_EMPL ASC", "SELECT * FROM BI_EMPLE ORDER BY COD_EMPL ASC"},
        {"literals keep their case", "SELECT * FROM BI_EMPLE WHERE NOM_EMPL <> 'sin nombre'", 1, "7", "",
         "SELECT * FROM BI_EMPLE WHERE NOM_EMPL <> 'sin nombre' AND COD_EMPR = 7"},
        {"a program's fragment passes as it is", "SELECT * FROM BI_EMPLE", 0, "7", " AND 1=0", "SELECT * FROM BI_EMPLE WHERE COD_EMPR = 7 AND 1=0"},
        {"condition goes before GROUP BY", "SELECT COD_EMPL, COUNT(*) FROM NM_CONTR GROUP BY COD_EMPL", 0, "7", " and (COD_EMPL=5)",
         "SELECT COD_EMPL, COUNT(*) FROM NM_CONTR WHERE COD_EMPR = 7 AND (COD_EMPL=5) GROUP BY COD_EMPL"},
    };
    // A fresh Screen per case keeps the fetched list, the dataset and the button's kept base
    // statement from leaking between cases.
    for (const RewriteCase &c : cases) {
        SCOPED_TRACE(c.name);
        Screen s(c.base, kEmployeeFields, c.tag, c.company);
        s.button.Kquery(c.consulta);
        EXPECT_EQ(s.last().toStdString(), QString(c.expected).toStdString());
        // A successful run leaves the dataset open on the rewritten statement.
        EXPECT_TRUE(s.ds.active());
        // The base statement is kept for the next selection.
        s.button.Kquery(QString());
        EXPECT_TRUE(s.last().startsWith(QString(c.base).left(20)));
    }
}

// The callback must see the statement with the company filter already added but without the
// condition, and the parameters it adds must travel with the fetch.
TEST(BSDBQbeKquery, SetupParametrosRunsBetweenCompanyFilterAndCondition)
{
    Screen s("SELECT * FROM NM_CONTR WHERE FEC_INGR > :PDT_FEC_INGR", kEmployeeFields, 1);
    QString seen;
    // The callback captures the command text at that moment and adds the date parameter the base
    // statement names.
    s.button.setOnSetupParametros([&] {
        seen = s.ds.commandText().simplified();
        s.ds.params().add("PDT_FEC_INGR", FieldType::Date, QDate(2020, 1, 1));
    });
    s.button.Kquery(" and (COD_EMPL=5)");
    EXPECT_EQ(seen, "SELECT * FROM NM_CONTR WHERE FEC_INGR > :PDT_FEC_INGR AND COD_EMPR = 7");
    EXPECT_EQ(s.last(), "SELECT * FROM NM_CONTR WHERE FEC_INGR > :PDT_FEC_INGR AND COD_EMPR = 7 AND (COD_EMPL=5)");
    // Exactly one parameter reached the server, the one added in the callback.
    ASSERT_EQ(s.server->lastParams.size(), 1);
    EXPECT_EQ(s.server->lastParams.first().value.toDate(), QDate(2020, 1, 1));
}

TEST(BSDBQbeKquery, FailuresEndWithTheSearchCriterion)
{
    {
        Screen s("SELECT * FROM BI_EMPLE", kEmployeeFields);
        s.server->failWith = "no existe la columna NOM_EMPX";
        // A failing fetch must surface as a general Exception whose message carries the server
        // text, then "\rCriterio de Busqueda :\r", then the full statement. The button's
        // MensajeError holds the same text.
        try {
            s.button.Kquery(" and (NOM_EMPX = 'A')");
            FAIL() << "no exception";
        } catch (const DatabaseError &) {
            FAIL() << "raised as a database error";
        } catch (const Exception &e) {
            const QString expected = "no existe la columna NOM_EMPX\rCriterio de Busqueda :\r"
                                     "SELECT * FROM BI_EMPLE WHERE COD_EMPR = 7 AND (NOM_EMPX = 'A')";
            EXPECT_EQ(e.message(), expected);
            EXPECT_EQ(s.button.MensajeError(), expected);
        }
        // After a failure the dataset is left closed.
        EXPECT_FALSE(s.ds.active());
    }
    // A company code that is not a number never reaches the statement.
    for (const char *code : {"7 OR 1=1", "7; DELETE FROM BI_EMPLE", "siete"}) {
        // Codes with anything besides digits make both Kquery and KqueryJoin throw before any
        // fetch.
        SCOPED_TRACE(code);
        Screen s("SELECT * FROM BI_EMPLE", kEmployeeFields, 0, code);
        EXPECT_THROW(s.button.Kquery(QString()), Exception);
        EXPECT_THROW(s.button.KqueryJoin(QString()), Exception);
        EXPECT_TRUE(s.server->fetched.isEmpty());
        // Refused before anything ran: the screen keeps its open dataset and its statement.
        EXPECT_TRUE(s.ds.active());
        EXPECT_EQ(s.ds.commandText().trimmed(), "SELECT * FROM BI_EMPLE");
    }
}

// status holds indicator letters. contract and personal hold "index:value" pairs that the test
// expands into fixed-length value lists. A null expected means KqueryJoin must refuse.
struct JoinCase {
    const char *name;
    const char *base;
    QStringList fields;
    int tag;
    const char *company;
    QString status;
    QStringList contract;  ///< index:value
    QStringList personal;  ///< index:value
    const char *consulta;
    const char *expected;  ///< null: refused
};

TEST(BSDBQbeKqueryJoin, JoinedStatements)
{
    const QStringList contractFields{"COD_EMPR", "COD_EMPL", "NRO_CONT", "VAL_ACUM"};
    // The expectations show which statement each case produces. Status "RA" becomes IN ('A','R').
    // Contract index 0 maps to COD_CARG as a LIKE, 1 to COD_CCOS, 2 to COD_CENP, and 19 to
    // FEC_INGR. Personal index 0 maps to NOM_EMPL and 6 to FEC_NACI. An employee screen gets an IN
    // subquery. Other screens join NM_CONTR or BI_EMPLE directly, and a quote in a text value is
    // doubled.
    const JoinCase cases[] = {
        {"status letters on an employee screen", "SELECT * FROM BI_EMPLE A", kEmployeeFields, 0, "7", "RA", {}, {}, " and (UPPER(A.NOM_EMPL) like UPPER('ANA'))",
         "SELECT A.* FROM BI_EMPLE A WHERE A.COD_EMPR = 7 AND A.COD_EMPL IN ( SELECT DISTINCT A.COD_EMPL FROM BI_EMPLE A, NM_CONTR "
         "WHERE A.COD_EMPR = 7 AND A.COD_EMPR = NM_CONTR.COD_EMPR AND A.COD_EMPL = NM_CONTR.COD_EMPL AND NM_CONTR.IND_ACTI in ('A','R')) "
         "AND (UPPER(A.NOM_EMPL) like UPPER('ANA'))"},
        {"cargo on a contract screen", "SELECT * FROM NM_ACUMU A", contractFields, 0, "7", "", {"0:10"}, {}, "",
         "SELECT A.* FROM NM_ACUMU A, NM_CONTR WHERE A.COD_EMPR = 7 AND A.COD_EMPR = NM_CONTR.COD_EMPR AND A.COD_EMPL = NM_CONTR.COD_EMPL "
         "AND A.NRO_CONT = NM_CONTR.NRO_CONT AND (UPPER(NM_CONTR.COD_CARG) LIKE UPPER('10'))"},
        {"number, operator and date values", "SELECT * FROM NM_ACUMU A", contractFields, 0, "0", "", {"1:5", "2:> 3", "19:01/02/2020"}, {}, "",
         "SELECT A.* FROM NM_ACUMU A, NM_CONTR WHERE A.COD_EMPR = NM_CONTR.COD_EMPR AND A.COD_EMPL = NM_CONTR.COD_EMPL "
         "AND A.NRO_CONT = NM_CONTR.NRO_CONT AND (NM_CONTR.COD_CCOS=5) AND (NM_CONTR.COD_CENP > 3) AND (NM_CONTR.FEC_INGR='01/02/2020')"},
        {"birth date typed or compared", "SELECT * FROM NM_CONTR", contractFields, 0, "7", "", {}, {"0:ana%", "6:01/02/1990"}, "",
         "SELECT NM_CONTR.* FROM NM_CONTR, BI_EMPLE WHERE NM_CONTR.COD_EMPR = 7 AND NM_CONTR.COD_EMPR = BI_EMPLE.COD_EMPR "
         "AND NM_CONTR.COD_EMPL = BI_EMPLE.COD_EMPL AND (UPPER(BI_EMPLE.NOM_EMPL) LIKE UPPER('ana%')) AND (BI_EMPLE.FEC_NACI='01/02/1990')"},
        {"date with its operator", "SELECT * FROM NM_CONTR", contractFields, 0, "7", "", {}, {"6:> '01/02/1990'"}, "",
         "SELECT NM_CONTR.* FROM NM_CONTR, BI_EMPLE WHERE NM_CONTR.COD_EMPR = 7 AND NM_CONTR.COD_EMPR = BI_EMPLE.COD_EMPR "
         "AND NM_CONTR.COD_EMPL = BI_EMPLE.COD_EMPL AND (BI_EMPLE.FEC_NACI > '01/02/1990')"},
        {"base WHERE kept and wrapped, base ORDER BY dropped", "SELECT * FROM BI_EMPLE WHERE SEX_EMPL = 'F' OR SEX_EMPL = 'M' ORDER BY NOM_EMPL",
         kEmployeeFields, 1, "7", "A", {}, {}, " and (COD_EMPL=5) order by APE_EMPL ASC",
         "SELECT BI_EMPLE.* FROM BI_EMPLE WHERE BI_EMPLE.COD_EMPR = 7 AND BI_EMPLE.COD_EMPL IN ( SELECT DISTINCT BI_EMPLE.COD_EMPL "
         "FROM BI_EMPLE, NM_CONTR WHERE (SEX_EMPL = 'F' OR SEX_EMPL = 'M') AND BI_EMPLE.COD_EMPR = 7 AND BI_EMPLE.COD_EMPR = NM_CONTR.COD_EMPR "
         "AND BI_EMPLE.COD_EMPL = NM_CONTR.COD_EMPL AND NM_CONTR.IND_ACTI in ('A')) AND (COD_EMPL=5) ORDER BY APE_EMPL ASC"},
        {"an aliased NM_CONTR keeps its alias", "SELECT * FROM NM_ACUMU A, NM_CONTR C WHERE C.COD_EMPL = A.COD_EMPL", contractFields, 1, "7", "I",
         {}, {}, "",
         "SELECT A.* FROM NM_ACUMU A, NM_CONTR C WHERE C.COD_EMPL = A.COD_EMPL AND A.COD_EMPR = 7 AND A.COD_EMPR = C.COD_EMPR "
         "AND A.COD_EMPL = C.COD_EMPL AND A.NRO_CONT = C.NRO_CONT AND C.IND_ACTI in ('I')"},
        {"letters outside the list are ignored", "SELECT * FROM BI_EMPLE A", kEmployeeFields, 0, "0", "A'); --", {}, {}, "",
         "SELECT A.* FROM BI_EMPLE A WHERE A.COD_EMPL IN ( SELECT DISTINCT A.COD_EMPL FROM BI_EMPLE A, NM_CONTR "
         "WHERE A.COD_EMPR = NM_CONTR.COD_EMPR AND A.COD_EMPL = NM_CONTR.COD_EMPL AND NM_CONTR.IND_ACTI in ('A'))"},
        {"a value the grammar refuses", "SELECT * FROM NM_ACUMU A", contractFields, 0, "7", "", {"1:> 5 OR 1=1"}, {}, "", nullptr},
        {"a date in another format", "SELECT * FROM NM_ACUMU A", contractFields, 0, "7", "", {"19:2020-02-01"}, {}, "", nullptr},
        {"a hostile text value stays a literal", "SELECT * FROM NM_ACUMU A", contractFields, 0, "7", "", {"0:x') OR ('1'='1"}, {}, "",
         "SELECT A.* FROM NM_ACUMU A, NM_CONTR WHERE A.COD_EMPR = 7 AND A.COD_EMPR = NM_CONTR.COD_EMPR AND A.COD_EMPL = NM_CONTR.COD_EMPL "
         "AND A.NRO_CONT = NM_CONTR.NRO_CONT AND (UPPER(NM_CONTR.COD_CARG) LIKE UPPER('x'') OR (''1''=''1'))"},
    };
    for (const JoinCase &c : cases) {
        SCOPED_TRACE(c.name);
        Screen s(c.base, c.fields, c.tag, c.company);
        // The descriptors are built first; the filters for this case are set afterwards.
        s.button.ConstruirCampos();
        // Each list starts as n empty strings, and the part before the first colon selects the
        // slot. section(':', 1) keeps everything after that colon, so "2:> 3" puts "> 3" in slot 2
        // and a time value could keep its own colons.
        auto values = [](const QStringList &pairs, int n) {
            QStringList v(n);
            for (const QString &p : pairs)
                v[p.section(':', 0, 0).toInt()] = p.section(':', 1);
            return v;
        };
        s.button.setValorIndicador(c.status);
        // Each additional filter is switched on only when the case gives values for it.
        s.button.setFiltroAdicionalContr(!c.contract.isEmpty());
        s.button.setFiltrosContrato(values(c.contract, TBSDBQbe::kContractFilters));
        s.button.setFiltroAdicionalEmple(!c.personal.isEmpty());
        s.button.setFiltrosEmpleado(values(c.personal, TBSDBQbe::kEmployeeFilters));
        // A refused case must leave everything untouched: nothing fetched, the dataset still open
        // and its command text still the base.
        if (!c.expected) {
            EXPECT_THROW(s.button.KqueryJoin(c.consulta), Exception);
            EXPECT_TRUE(s.server->fetched.isEmpty());
            EXPECT_TRUE(s.ds.active()); // refused before the dataset was touched
            EXPECT_EQ(s.ds.commandText().trimmed(), QString::fromLatin1(c.base));
            continue;
        }
        s.button.KqueryJoin(c.consulta);
        EXPECT_EQ(s.last().toStdString(), QString(c.expected).toStdString());
    }
}

TEST(BSDBQbeCampos, SearchableFieldsAndTheirReferences)
{
    struct Case {
        const char *name;
        const char *base;
        bool refrescar;
        bool auditor;
        QStringList excluir;
        QStringList expected; ///< descriptor names in field order
    };
    // Across the cases, FOT_EMPL (a blob), ADJ_GUID, the hidden OCULTO and the calculated
    // CALCULADO never appear. COD_EMPR appears only with Refrescar, and ACT_USUA only with the
    // auditor flag. In the Refrescar case, CAS_CONT stays listed even though "cas_cont" is among
    // the exclusions.
    const QStringList fields{"COD_EMPR", "COD_EMPL", "NOM_EMPL", "FOT_EMPL", "ADJ_GUID", "OCULTO", "CAS_CONT", "ACT_USUA", "DIR_EMPL"};
    const Case cases[] = {
        {"one table", "SELECT * FROM BI_EMPLE", false, false, {"DIR_EMPL"}, {"COD_EMPL", "NOM_EMPL", "CAS_CONT"}},
        {"alias, auditor", "SELECT * FROM BI_EMPLE E", false, true, {}, {"E.COD_EMPL", "E.NOM_EMPL", "E.CAS_CONT", "E.ACT_USUA", "E.DIR_EMPL"}},
        {"Refrescar makes COD_EMPR searchable", "SELECT * FROM BI_EMPLE", true, false, {"cas_cont"}, {"COD_EMPR", "COD_EMPL", "NOM_EMPL", "CAS_CONT", "DIR_EMPL"}},
        {"renamed item is searched by its expression", "SELECT COD_EMPL, UPPER(NOM_EMPL) AS NOM_EMPL, DIR_EMPL FROM BI_EMPLE", false, false, {},
         {"COD_EMPL", "UPPER(NOM_EMPL)", "CAS_CONT", "DIR_EMPL"}},
        {"several tables: select items and T.*", "SELECT A.COD_EMPL, B.NOM_CARG AS NOM_EMPL, A.* FROM BI_EMPLE A JOIN NM_CARGO B ON B.COD_CARG = A.COD_CARG",
         false, false, {}, {"A.COD_EMPL", "B.NOM_CARG", "A.CAS_CONT", "A.DIR_EMPL"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The calculated field is added before open, so it is a dataset field without a server
        // column.
        Screen s(c.base, fields, 0, "7", [](SClientDataSet &ds) { ds.addField("CALCULADO", FieldType::String, 10, FieldKind::Calculated); });
        s.ds.fieldByName("OCULTO")->setVisible(false);
        s.button.setRefrescar(c.refrescar);
        s.button.setExcluirCampos(c.excluir);
        // Inicializar runs again here, after Refrescar and the exclusions change, with this case's
        // auditor flag.
        s.button.Inicializar(c.auditor);
        s.button.ConstruirCampos();
        QStringList names;
        for (const TArCampos &a : s.button.ArCampos())
            names << a.lStNombCampo;
        EXPECT_EQ(names, c.expected);
        // SiCantCampos counts the same descriptors ArCampos returns.
        EXPECT_EQ(s.button.SiCantCampos(), c.expected.size());
        ASSERT_FALSE(s.button.ArCampos().isEmpty());
        // Every case starts with COD_EMPR or COD_EMPL. Both are integers in this layout, and their
        // type letter is "I".
        EXPECT_EQ(s.button.ArCampos().first().lStTipoCampo, "I");
    }
    // Without a visible CAS_CONT the name joins the exclusions.
    Screen s("SELECT * FROM BI_EMPLE", {"COD_EMPL", "CAS_CONT"});
    s.ds.fieldByName("CAS_CONT")->setVisible(false);
    s.button.ConstruirCampos();
    EXPECT_EQ(s.button.ExcluirCampos(), QStringList{"CAS_CONT"});
}

TEST(BSDBQbeCampos, AClosedDatasetOffersTheRowsOfAnOpenOne)
{
    Screen s("SELECT * FROM BI_EMPLE E WHERE E.COD_EMPR = 7 ORDER BY E.COD_EMPL", {"COD_EMPR", "COD_EMPL", "NOM_EMPL", "FEC_NACI"});
    // The label is set in an after-open handler, so the dataset is closed and reopened for the
    // handler to run.
    s.ds.afterOpen().set([](DataSet &ds) { ds.fieldByName("NOM_EMPL")->setDisplayLabel("Nombres"); });
    s.ds.close();
    s.ds.open();
    s.button.ConstruirCampos();
    const TListaArCampos open = s.button.ArCampos();
    // With Refrescar off, COD_EMPR is not offered, which leaves COD_EMPL, NOM_EMPL and FEC_NACI.
    // Index 1 is NOM_EMPL carrying the label from the handler.
    ASSERT_EQ(open.size(), 3);
    EXPECT_EQ(open.at(1).lStDescCampo, "Nombres");

    // closed as an export or a group operation leaves it: the columns only, then closed again as it was
    s.ds.close();
    // The command text is captured before the build, to prove the columns-only run puts it back
    // exactly.
    const QString before = s.ds.commandText();
    s.server->fetched.clear();
    s.button.ConstruirCampos();
    EXPECT_EQ(s.button.ArCampos(), open);
    // A closed dataset costs exactly one fetch, a statement containing "1=0". It yields the same
    // descriptors as the open one, and the dataset is closed again afterwards.
    ASSERT_EQ(s.server->fetched.size(), 1);
    EXPECT_TRUE(s.last().contains("1=0")) << s.last().toStdString();
    EXPECT_FALSE(s.ds.active());
    EXPECT_EQ(s.ds.commandText(), before);
}

// The criteria row whose field reference names `field`.
int rowOf(TBQBE *dialog, const QString &field)
{
    // Column 3 holds the field reference and column 1 the criterion. A reference matches exactly
    // or as an alias-qualified ".FIELD", so "A.NOM_EMPL" matches "NOM_EMPL". The result is -1 when
    // no row matches.
    QTableWidget *grid = dialog->criteriaGrid();
    for (int r = 0; r < grid->rowCount(); ++r) {
        const QString ref = grid->item(r, 3)->text();
        if (ref == field || ref.endsWith(u'.' + field))
            return r;
    }
    return -1;
}

TEST(BSDBQbeClick, CriteriaStayWithTheirFieldBetweenClicks)
{
    test::TempProductFolder folder;
    test::ScriptedDialogs dialogs;
    test::FormatSettingsGuard guard;
    Screen s("SELECT * FROM BI_EMPLE A", {"COD_EMPR", "COD_EMPL", "APE_EMPL", "NOM_EMPL", "FEC_NACI"});
    QStringList order;
    // The screen's OnClick handler must run before the dialog is shown.
    s.button.setOnClick([&] { order << "screen"; });
    // One handler is queued per Click. This one types "ana%" against NOM_EMPL and accepts.
    dialogs.modalHandlers.push_back([&](QDialog *d) {
        order << "dialog";
        auto *q = qobject_cast<TBQBE *>(d);
        // The global BQBE points at the dialog while it is shown and is null again after Click
        // returns.
        EXPECT_EQ(BQBE, q);
        q->criteriaGrid()->item(rowOf(q, "NOM_EMPL"), 1)->setText("ana%");
        return int(QDialog::Accepted);
    });
    s.button.Click();
    EXPECT_EQ(order, QStringList({"screen", "dialog"}));
    // A text criterion becomes an upper-cased like, qualified by the alias A, after the company
    // filter.
    EXPECT_EQ(s.last(), "SELECT * FROM BI_EMPLE A WHERE A.COD_EMPR = 7 AND (UPPER(A.NOM_EMPL) like UPPER('ana%'))");
    EXPECT_EQ(BQBE, nullptr);

    // The rows shift; the criterion follows its field. A cancelled dialog runs nothing.
    s.ds.fieldByName("APE_EMPL")->setVisible(false);
    QString shown;
    dialogs.modalHandlers.push_back([&](QDialog *d) {
        auto *q = qobject_cast<TBQBE *>(d);
        shown = q->criteriaGrid()->item(rowOf(q, "NOM_EMPL"), 1)->text();
        return int(QDialog::Rejected);
    });
    s.button.Click();
    EXPECT_EQ(shown, "ana%");
    // Still only the first click's fetch: a rejected dialog runs no statement and leaves the
    // dataset open.
    EXPECT_EQ(s.server->fetched.size(), 1);
    EXPECT_TRUE(s.ds.active());
}

} // namespace

TEST(BSDBQbeButton, TwoDrawnGlyphsOnAFixedButton)
{
    TBSDBQbe button;
    // The button is fixed at 28x28, with equal minimum and maximum sizes.
    EXPECT_EQ(button.size(), QSize(28, 28));
    EXPECT_EQ(button.minimumSize(), QSize(28, 28));
    EXPECT_EQ(button.maximumSize(), QSize(28, 28));
    EXPECT_TRUE(button.text().isEmpty());
    EXPECT_TRUE(button.autoRaise());
    EXPECT_EQ(button.toolTip(), "Query By Example");
    const QIcon icon = button.icon();
    const QImage normal = icon.pixmap(QSize(20, 20), QIcon::Normal).toImage();
    const QImage disabled = icon.pixmap(QSize(20, 20), QIcon::Disabled).toImage();
    ASSERT_FALSE(normal.isNull());
    ASSERT_FALSE(disabled.isNull());
    // The normal and disabled pixmaps at 20x20 must both exist and differ.
    EXPECT_NE(normal, disabled);
    // The disabled glyph is drawn in greys only.
    bool grey = true;
    for (int y = 0; y < disabled.height(); ++y)
        for (int x = 0; x < disabled.width(); ++x) {
            const QColor c = disabled.pixelColor(x, y);
            // A pixel passes if it is fully transparent or its neighbouring channels differ by
            // under 24. For example (120,130,140) passes and (200,100,100) fails.
            grey = grey && (c.alpha() == 0 || (std::abs(c.red() - c.green()) < 24 && std::abs(c.green() - c.blue()) < 24));
        }
    EXPECT_TRUE(grey);
}
