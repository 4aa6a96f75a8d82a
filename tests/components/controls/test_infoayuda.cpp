// Label links: the filter a click builds from the record, which labels get links, and following a
// link to a program or a web page through a recording shell and the stand-in sibling libraries.
#include "components/controls/BInfoAyuda.h"
#include "components/controls/HLLabel.h"
#include "components/controls/UrlScrambler.h"
#include "platform/core/FormatSettings.h"
#include "platform/core/ProductFolders.h"
#include "platform/core/Shell.h"
#include "platform/data/ClientDataSet.h"
#include "platform/data/DataSource.h"
#include "support/Support.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace brisel;

namespace {

class LinkShell : public test::InstalledShell {
public:
    // Records and reports success, so a link carries on as if the document had opened.
    bool openDocument(const QString &pathOrUrl) override
    {
        opened << pathOrUrl;
        return true;
    }
    bool startProgram(const QString &program, const QStringList &arguments, const QString &) override
    {
        // Each start is stored as one list: the program followed by its arguments.
        started << (QStringList{program} + arguments);
        return true;
    }
    QStringList opened;
    QList<QStringList> started;
};

// A record of an employee, a data-aware edit per field and a label per edit.
struct LabelWorld {
    test::FormatSettingsGuard format;
    // Collects the messages shown during a test; the web-link test reads them through texts().
    test::ScriptedDialogs dialogs;
    LinkShell shell;
    ClientDataSet ds;
    DataSource source;
    QWidget screen;
    QMap<QString, QLabel *> labels;

    // COD_EMPR is a qint16 to match its SmallInt field. The spaces around " Perez " show that the
    // filter trims them.
    explicit LabelWorld(const QVariantList &row = {QVariant::fromValue(qint16(1)), 10, QStringLiteral(" Perez "), 1234.5, QDate(2020, 3, 15)})
    {
        ds.fieldDefs().add(QStringLiteral("COD_EMPR"), FieldType::SmallInt);
        ds.fieldDefs().add(QStringLiteral("COD_EMPL"), FieldType::Integer);
        ds.fieldDefs().add(QStringLiteral("NOM_EMPL"), FieldType::String, 40);
        ds.fieldDefs().add(QStringLiteral("SAL_BASI"), FieldType::Float);
        ds.fieldDefs().add(QStringLiteral("FEC_INGR"), FieldType::Date);
        ds.createDataSet();
        ds.appendRecord(row);
        // The row becomes the current record, and filters are built from the current record.
        ds.first();
        source.setDataSet(&ds);
        // Each edit is bound to its field through the DataSource and DataField properties, and its
        // label points to it as buddy. A label's filter is found through that buddy.
        for (const char *f : {"COD_EMPR", "COD_EMPL", "NOM_EMPL", "SAL_BASI", "FEC_INGR"}) {
            auto *edit = new QLineEdit(&screen);
            edit->setProperty("DataSource", QVariant::fromValue<QObject *>(&source));
            edit->setProperty("DataField", QString::fromLatin1(f));
            auto *label = new QLabel(QString::fromLatin1(f), &screen);
            label->setObjectName(QStringLiteral("Lbl") + QString::fromLatin1(f));
            label->setBuddy(edit);
            labels.insert(QString::fromLatin1(f), label);
        }
    }
};

// Only a press is sent: the links act on it without needing a release.
void leftClick(QLabel *l)
{
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(1, 1), l->mapToGlobal(QPointF(1, 1)), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(l, &press);
}

// The library folder with copies of the built stand-ins, a call log, and a private runtime folder.
class Siblings {
public:
    explicit Siblings(const QStringList &libs)
    {
        for (const QString &lib : libs) {
            // Libraries are copied from ../lib beside the test binary into the library folder;
            // m_folders is declared first, so that folder exists when the copy runs.
            const QString built = QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/../lib")).absoluteFilePath(lib);
            EXPECT_TRUE(QFile::copy(built, QDir(libraryFolder()).absoluteFilePath(lib))) << built.toStdString();
        }
        m_oldRuntime = qgetenv("XDG_RUNTIME_DIR");
        // The runtime folder is given owner-only access before XDG_RUNTIME_DIR is pointed at it.
        QFile::setPermissions(m_runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", m_runtime.path().toLocal8Bit());
        // Calls made by the libraries are appended to calls.log in the private runtime folder.
        qputenv("BRISEL_SIBLING_LOG", m_runtime.filePath("calls.log").toLocal8Bit());
    }
    ~Siblings()
    {
        qunsetenv("BRISEL_SIBLING_LOG");
        // An empty saved value is treated as unset, so a variable that was set but empty is
        // removed rather than restored.
        if (m_oldRuntime.isEmpty())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", m_oldRuntime);
    }
    QStringList calls() const
    {
        QFile f(m_runtime.filePath("calls.log"));
        // A missing log means no library was called, and gives an empty list.
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

private:
    test::TempProductFolder m_folders; // first: the library folder is its lib/
    QTemporaryDir m_runtime;
    QByteArray m_oldRuntime;
};

} // namespace

// Strings are trimmed and compared through UPPER, integers go bare, floats use '.' even when the
// screen's separator is ',', and dates are quoted; only the date's prefix is checked.
TEST(InfoAyuda, FilterFromTheBuddyField)
{
    struct Case {
        QString label;
        QString filter;
    };
    LabelWorld w;
    formatSettings().decimalSeparator = u',';
    const QList<Case> cases = {
        {"NOM_EMPL", "AND UPPER(NOM_EMPL) = UPPER('Perez')"},
        {"COD_EMPL", "AND COD_EMPL = 10"},
        {"SAL_BASI", "AND SAL_BASI = 1234.5"}, // SQL notation whatever the screen's separator
    };
    TBInfoAyuda links;
    for (const Case &c : cases)
        EXPECT_EQ(links.filterFor(w.labels.value(c.label)), c.filter) << c.label.toStdString();
    EXPECT_TRUE(links.filterFor(w.labels.value("FEC_INGR")).startsWith("AND FEC_INGR = '")) << links.filterFor(w.labels.value("FEC_INGR")).toStdString();

    QLabel lonely("x");
    // A label with no buddy gives no condition.
    EXPECT_EQ(links.filterFor(&lonely), "");

    LabelWorld quote({QVariant(), QVariant(), QStringLiteral("O'Brien"), QVariant(), QVariant()});
    // The single quote is doubled inside the SQL literal.
    EXPECT_EQ(links.filterFor(quote.labels.value("NOM_EMPL")), "AND UPPER(NOM_EMPL) = UPPER('O''Brien')");
    EXPECT_EQ(links.filterFor(quote.labels.value("COD_EMPL")), ""); // null: no condition
}

TEST(InfoAyuda, FilterFromKeyDefinitions)
{
    LabelWorld w;
    TBInfoAyuda links;
    QLabel *lbl = w.labels.value("NOM_EMPL");
    // Names and fields are paired by position, so "SOBRA", which has no field, is dropped; the
    // definition is stored as "name,field;" pairs.
    links.CrearLlavesInformacion("COD_EMPL;COD_EMPR;SOBRA", "COD_EMPL;COD_EMPR", lbl);
    EXPECT_EQ(links.keyDefinition(lbl), "COD_EMPL,COD_EMPL;COD_EMPR,COD_EMPR;");
    // This format differs from the buddy filter: a leading space and two spaces before each
    // number.
    EXPECT_EQ(links.filterFor(lbl), " AND COD_EMPL =  10 AND COD_EMPR =  1");
    // A second call for the same label replaces its definition rather than adding to it.
    links.CrearLlavesInformacion("NOMBRE", "NOM_EMPL", lbl);
    EXPECT_EQ(links.filterFor(lbl), " AND  UPPER(NOMBRE) = UPPER ('Perez')");

    // Nulls in the middle of three pairs: zero of their kind, the pairs before them kept.
    LabelWorld nulls({QVariant(), 10, QVariant(), QVariant(), QVariant()});
    QLabel *l2 = nulls.labels.value("COD_EMPL");
    // A null string becomes '0' and a null float or smallint becomes 0. The pair after the null
    // also stays.
    for (const auto &[middle, expected] : {std::pair<QString, QString>{"NOM_EMPL", " AND A =  10 AND B = '0' AND C =  10"},
                                           {"SAL_BASI", " AND A =  10 AND B = 0 AND C =  10"},
                                           {"COD_EMPR", " AND A =  10 AND B = 0 AND C =  10"}}) {
        links.CrearLlavesInformacion("A;B;C", "COD_EMPL;" + middle + ";COD_EMPL", l2);
        EXPECT_EQ(links.filterFor(l2), expected) << middle.toStdString();
    }

    // Nothing stored for an empty text or a label subclass.
    THLLabel sub; // a label subclass
    // The label subclass and the empty name list both leave keyDefinition empty.
    links.CrearLlavesInformacion("A", "COD_EMPL", &sub);
    links.CrearLlavesInformacion("", "COD_EMPL", w.labels.value("COD_EMPL"));
    EXPECT_EQ(links.keyDefinition(&sub), "");
    EXPECT_EQ(links.keyDefinition(w.labels.value("COD_EMPL")), "");
}

TEST(InfoAyuda, WhichLabelsGetLinks)
{
    LabelWorld w;
    THLLabel sub; // a label subclass
    TBInfoAyuda links;
    // Labels and paths are paired by position, and the THLLabel is skipped together with its path,
    // so the links hold "/opt/a" and "/opt/c".
    links.AsignarEventosMouseDown({w.labels.value("NOM_EMPL"), &sub, w.labels.value("COD_EMPL")}, {"/opt/a", "/opt/b", "/opt/c"});
    ASSERT_EQ(links.count(), 2);
    EXPECT_EQ(links.link(0)->Path, "/opt/a");
    EXPECT_EQ(links.link(1)->Path, "/opt/c");
    EXPECT_EQ(w.labels.value("NOM_EMPL")->cursor().shape(), Qt::PointingHandCursor);

    // Lengths that differ: the old links go and none come.
    links.AsignarEventosMouseDown({w.labels.value("NOM_EMPL")}, {"/opt/a", "/opt/b"});
    EXPECT_EQ(links.count(), 0);
    // A new call replaces the links; it does not add to them.
    links.AsignarEventosMouseDown({w.labels.value("SAL_BASI")}, {"/opt/d"});
    ASSERT_EQ(links.count(), 1);
    leftClick(w.labels.value("NOM_EMPL")); // its link is gone
    EXPECT_TRUE(w.shell.started.isEmpty());

    // The library variant adds; a null first item is skipped.
    links.AsignarEventosMouseDownDLL({w.labels.value("COD_EMPL"), w.labels.value("FEC_INGR")}, 77,
                                     {{"BSvNomina.dll", "CONSULTA"}, {QVariant(), "X"}});
    ASSERT_EQ(links.count(), 2);
    EXPECT_EQ(links.link(1)->Parametros, "CONSULTA");
    EXPECT_EQ(links.link(1)->HandleTareas, 77);

    // Hover colour.
    QLabel *l = w.labels.value("SAL_BASI");
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(l, &enter);
    // Hovering sets the text colour to blue, and leaving restores the default palette colour.
    EXPECT_EQ(l->palette().color(QPalette::WindowText), QColor(Qt::blue));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(l, &leave);
    EXPECT_EQ(l->palette().color(QPalette::WindowText), QPalette().color(QPalette::WindowText));
}

TEST(InfoAyuda, ProgramLinkRefreshesThenStartsWithTheFilter)
{
    Siblings sib({"libbsvsrlocal.so"});
    LabelWorld w;
    TBInfoAyuda links;
    // The path is split on spaces: the program, then "NM" and "01", which go to the library's
    // refresh call, then the rest.
    links.AsignarEventosMouseDown({w.labels.value("NOM_EMPL")}, {"/opt/brisel/NMEMPLE NM 01 resto"});
    leftClick(w.labels.value("NOM_EMPL"));
    EXPECT_EQ(sib.calls(), QStringList({"actprogserv|NM|01|/opt/brisel/NMEMPLE"}));
    ASSERT_EQ(w.shell.started.size(), 1);
    // The program starts with every token after it as an argument and the filter as the last one.
    EXPECT_EQ(w.shell.started[0], QStringList({"/opt/brisel/NMEMPLE", "NM", "01", "resto", "AND UPPER(NOM_EMPL) = UPPER('Perez')"}));
}

TEST(InfoAyuda, ProgramStartsWithoutTheUpdateLibrary)
{
    Siblings sib({});
    LabelWorld w;
    TBInfoAyuda links;
    links.AsignarEventosMouseDown({w.labels.value("COD_EMPL")}, {"/opt/brisel/NMEMPLE"});
    leftClick(w.labels.value("COD_EMPL"));
    ASSERT_EQ(w.shell.started.size(), 1);
    // With no update library the program still starts, with the filter as its only argument.
    EXPECT_EQ(w.shell.started[0], QStringList({"/opt/brisel/NMEMPLE", "AND COD_EMPL = 10"}));
}

TEST(InfoAyuda, WebLinkRewritesLeavesTheMarkerAndOpens)
{
    const QString base = QStringLiteral("https://intranet.example/hv.aspx?K=");
    struct Case {
        QString params;
        QString expected;
    };
    // The third '&' field's leading digits become 1 ("99x" gives "1x"). The filter is appended as
    // a new "&" field when there are four fields, and after a space on the seventh.
    const QList<Case> cases = {
        {"a&b&99x&d", "a&b&1x&d&\"AND COD_EMPL = 10\""},
        {"a&b&99&d&e&f&g", "a&b&1&d&e&f&g \"AND COD_EMPL = 10\""},
    };
    for (const Case &c : cases) {
        Siblings sib({"libBSvParams.so"});
        LabelWorld w;
        TBInfoAyuda links;
        links.AsignarEventosMouseDown({w.labels.value("COD_EMPL")}, {base + scrambleUrlParams(c.params)});
        leftClick(w.labels.value("COD_EMPL"));
        ASSERT_EQ(w.shell.opened.size(), 1);
        EXPECT_TRUE(w.shell.opened[0].startsWith(base));
        EXPECT_EQ(unscrambleUrlParams(w.shell.opened[0].mid(base.size())), c.expected);
        EXPECT_TRUE(w.dialogs.shown.isEmpty());
        // After opening, the launch token holds the link marker.
        EXPECT_EQ(SiblingLibraries::takeLaunchToken(), SiblingLibraries::linkMarker());
    }

    // Without the parameters library: the message, and nothing opened.
    Siblings none({});
    LabelWorld w;
    TBInfoAyuda links;
    links.AsignarEventosMouseDown({w.labels.value("COD_EMPL")}, {base + scrambleUrlParams("a&b&1")});
    // Calling followLinks directly throws, while the click path below shows the message and opens
    // nothing.
    EXPECT_THROW(links.followLinks(w.labels.value("COD_EMPL")), Exception);
    leftClick(w.labels.value("COD_EMPL"));
    EXPECT_TRUE(w.shell.opened.isEmpty());
    ASSERT_EQ(w.dialogs.texts().size(), 1);
    EXPECT_TRUE(w.dialogs.texts()[0].startsWith("No ha sido posible encontrar la librería de parámetros Brisel Selvane: BSvParams.dll"));
}

TEST(InfoAyuda, LibraryLinksReachOnlyTheLibraryFolder)
{
    // Missing libraries and entries do nothing, wherever the path points.
    {
        Siblings sib({"libBriselSiblingEmpty.so"});
        LabelWorld w;
        TBInfoAyuda links;
        // A Windows path to a missing file and a relative "../" path both lead to nothing.
        links.AsignarEventosMouseDownDLL({w.labels.value("COD_EMPL"), w.labels.value("NOM_EMPL"), w.labels.value("SAL_BASI")}, 0,
                                         {{"BriselSiblingEmpty.dll", "CONSULTA"}, {"C:\\otra\\NoExiste.dll", "X"}, {"../../etc/x y.dll", "X"}});
        EXPECT_EQ(links.count(), 3);
        for (const char *l : {"COD_EMPL", "NOM_EMPL", "SAL_BASI"})
            EXPECT_NO_THROW(links.followLinks(w.labels.value(l)));
        EXPECT_TRUE(w.shell.started.isEmpty());
        EXPECT_TRUE(w.shell.opened.isEmpty());
        EXPECT_TRUE(sib.calls().isEmpty());
    }
    const QString built = QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/../lib")).absoluteFilePath("libBSvEnlace.so");
    // The rest of the test is skipped when the link library was not built.
    if (!QFile::exists(built))
        GTEST_SKIP() << "the stand-in link library is not built";
    Siblings sib({"libBSvEnlace.so"});
    LabelWorld w;
    TBInfoAyuda links;
    // Only the file name of the Windows path is used, and it is looked up as libBSvEnlace.so in
    // the library folder.
    links.AsignarEventosMouseDownDLL({w.labels.value("COD_EMPL")}, 0, {{"C:\\Brisel\\BSvEnlace.dll", "CONSULTA"}});
    links.followLinks(w.labels.value("COD_EMPL"));
    // The entry receives the parameters followed by a space and the quoted filter.
    EXPECT_EQ(sib.calls(), QStringList({"FBSvEnlace|CONSULTA \"AND COD_EMPL = 10\""}));
}
