// The grid's link columns: the parameter scrambler, the filter, following a link to a program or a
// web page, and the titles under the mouse.
#include "components/controls/BriselDBgrid.h"
#include "components/controls/UrlScrambler.h"
#include "platform/appserver/SiblingLibraries.h"
#include "platform/core/FormatSettings.h"
#include "platform/core/ProductFolders.h"
#include "platform/core/Session.h"
#include "platform/core/Shell.h"
#include "platform/data/ClientDataSet.h"
#include "support/Support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace brisel;

namespace {

// Stands in for the installed shell and records every document and program it is asked to open, so
// the tests can check the target without anything being launched.
class RecordingShell : public test::InstalledShell {
public:
    bool openDocument(const QString &pathOrUrl) override
    {
        opened << pathOrUrl;
        // Answers with opens, which lets a test make a page fail to open.
        return opens;
    }
    bool startProgram(const QString &program, const QStringList &arguments, const QString &) override
    {
        programs << program;
        argumentLists << arguments;
        // Starting a program always reports success here.
        return true;
    }
    QStringList opened, programs;
    QList<QStringList> argumentLists;
    bool opens = true; ///< what openDocument answers
};

// The library folder with the parameters library (or without it) and a private runtime folder for
// the token it keeps.
class ParamsLibrary {
public:
    // With present set, the built parameters library is copied from ../lib next to the test binary
    // into the product's library folder; otherwise that folder is left without it.
    explicit ParamsLibrary(bool present)
    {
        if (present) {
            const QString built = QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/../lib")).absoluteFilePath(QStringLiteral("libBSvParams.so"));
            EXPECT_TRUE(QFile::copy(built, QDir(libraryFolder()).absoluteFilePath(QStringLiteral("libBSvParams.so")))) << built.toStdString();
        }
        m_oldRuntime = qgetenv("XDG_RUNTIME_DIR");
        // The runtime folder is limited to its owner and set as XDG_RUNTIME_DIR while the object
        // lives; the destructor puts the earlier value back, or unsets the variable if it was
        // empty.
        QFile::setPermissions(m_runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", m_runtime.path().toLocal8Bit());
    }
    ~ParamsLibrary()
    {
        if (m_oldRuntime.isEmpty())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", m_oldRuntime);
    }

private:
    // Members are built in declaration order, and all of them are in place before the constructor
    // body copies into libraryFolder().
    test::TempProductFolder m_folders; // first: the library folder is its lib/
    QTemporaryDir m_runtime;
    QByteArray m_oldRuntime;
};

// One record of an employee, with or without a company column, the grid over it.
struct LinkWorld {
    test::FormatSettingsGuard format;
    test::ScriptedDialogs dialogs;
    RecordingShell shell;
    ClientDataSet ds;
    DataSource source;
    TBriselDBgrid grid;

    // With withCompany set, COD_EMPR is added as the first column, so the other columns move one
    // place right. column() finds them by field name.
    explicit LinkWorld(bool withCompany = false)
    {
        if (withCompany)
            ds.fieldDefs().add(QStringLiteral("COD_EMPR"), FieldType::SmallInt);
        ds.fieldDefs().add(QStringLiteral("COD_EMPL"), FieldType::Integer);
        ds.fieldDefs().add(QStringLiteral("NOM_EMPL"), FieldType::String, 40);
        ds.fieldDefs().add(QStringLiteral("SAL_BASI"), FieldType::Float);
        ds.fieldDefs().add(QStringLiteral("FEC_INGR"), FieldType::Date);
        ds.createDataSet();
        if (withCompany)
            ds.appendRecord({QVariant::fromValue(qint16(7)), 77, QStringLiteral("PEREZ"), 1500.5, QDate(2020, 3, 15)});
        else
            ds.appendRecord({77, QStringLiteral("PEREZ"), 1500.5, QDate(2020, 3, 15)});
        ds.first();
        source.setDataSet(&ds);
        grid.setDataSource(&source);
        grid.resize(500, 200);
    }
    // Maps a field name to its grid column by asking fieldAt for each column, and gives -1 when no
    // column shows the field.
    int column(const QString &field) const
    {
        for (int c = 0; c < grid.model()->columnCount(); ++c) {
            if (grid.fieldAt(c)->fieldName() == field)
                return c;
        }
        return -1;
    }
    QPoint titleCenter(int column) const
    {
        const QHeaderView *h = grid.horizontalHeader();
        // Centre of the header section in viewport coordinates, so the events below land on that
        // column's title.
        return QPoint(h->sectionViewportPosition(column) + h->sectionSize(column) / 2, h->height() / 2);
    }
    void sendToTitles(QEvent::Type type, int column, Qt::MouseButton button, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        const QPoint pos = titleCenter(column);
        // A move carries no pressed buttons; a press carries the button it reports.
        QMouseEvent e(type, pos, grid.horizontalHeader()->viewport()->mapToGlobal(pos), button,
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::MouseButtons(button), mods);
        // The event goes straight to the header viewport, where the grid watches the titles,
        // without going through the window system.
        QCoreApplication::sendEvent(grid.horizontalHeader()->viewport(), &e);
    }
};

// Web targets are this base followed by the scrambled parameters; the tests cut the address at
// "k=" to read the parameters back.
const QString kWebBase = QStringLiteral("https://intranet.example/hv.aspx?k=");

TEST(UrlScrambler, KnownDigitsAndRoundTrip)
{
    // 'a' 'b' 'c' are 97..99: the 2nd character comes first, the 1st last
    EXPECT_EQ(scrambleUrlParams(QStringLiteral("abc")), QStringLiteral("198199197"));
    EXPECT_EQ(unscrambleUrlParams(QStringLiteral("198199197")), QStringLiteral("abc"));
    EXPECT_EQ(scrambleUrlParams(QStringLiteral("abcd")), QStringLiteral("198200199197"));

    QString longest;
    // Builds a text of exactly the maximum length from spaces, digits, letters and accented
    // letters. '~' is skipped because the scrambler refuses it as the terminator.
    for (int i = 0; longest.size() < kUrlScramblerMaxLength; ++i) {
        const QChar c(u' ' + char16_t(i % 200)); // spaces, digits, letters, accented letters
        if (c != QLatin1Char('~'))
            longest += c;
    }
    const QString texts[] = {QString(), QStringLiteral("x"), QStringLiteral("1&2&3&\"AND UPPER(N) = UPPER ('O''H')\""),
                             QStringLiteral("Ñandú, café"), longest};
    for (const QString &t : texts) {
        const QString digits = scrambleUrlParams(t);
        // Every character takes three digits, and the empty text scrambles to empty digits and
        // round-trips too.
        EXPECT_EQ(digits.size(), t.size() * 3);
        EXPECT_EQ(unscrambleUrlParams(digits), t) << t.toStdString();
    }
}

TEST(UrlScrambler, RefusesWhatTheBufferCannotCarry)
{
    const QString tooLong(kUrlScramblerMaxLength + 1, QLatin1Char('a'));
    const struct {
        const char *name;
        std::function<void()> call;
        // True when the call must fail with ConvertError; false when it must fail with another
        // Exception carrying a message.
        bool conversion;
    } cases[] = {
        {"256 characters", [&] { scrambleUrlParams(tooLong); }, false},
        {"the terminator", [] { scrambleUrlParams(QStringLiteral("a~b")); }, false},
        {"a code past three digits", [] { scrambleUrlParams(QStringLiteral("5 €")); }, false},
        {"digits for 256 characters", [&] { unscrambleUrlParams(QString(3 * 256, QLatin1Char('5'))); }, false},
        {"digits holding the terminator", [] { unscrambleUrlParams(QStringLiteral("198226197")); }, false},
        {"not whole groups", [] { unscrambleUrlParams(QStringLiteral("19819")); }, true},
        {"not digits", [] { unscrambleUrlParams(QStringLiteral("19a199197")); }, true},
        {"a group below the offset", [] { unscrambleUrlParams(QStringLiteral("099")); }, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // ConvertError is caught first; any other Exception reaches the second handler and must
        // not be a conversion case.
        try {
            c.call();
            ADD_FAILURE() << "accepted";
        } catch (const ConvertError &) {
            EXPECT_TRUE(c.conversion);
        } catch (const Exception &e) {
            EXPECT_FALSE(c.conversion);
            EXPECT_FALSE(e.message().isEmpty());
        }
    }
}

TEST(BriselDBgridLinks, FilterByFieldType)
{
    LinkWorld w;
    // The separator is set to ',' so the float filter below shows that it does not follow the
    // locale.
    formatSettings().decimalSeparator = QLatin1Char(',');
    // Text is compared upper-cased on both sides, and integers go in bare.
    EXPECT_EQ(TBriselDBgrid::linkFilter(*w.ds.fieldByName(QStringLiteral("NOM_EMPL"))),
              QStringLiteral("AND UPPER(NOM_EMPL) = UPPER ('PEREZ')"));
    EXPECT_EQ(TBriselDBgrid::linkFilter(*w.ds.fieldByName(QStringLiteral("COD_EMPL"))), QStringLiteral("AND COD_EMPL=77"));
    // numbers in SQL notation whatever the decimal separator; dates quoted in the short date format
    EXPECT_EQ(TBriselDBgrid::linkFilter(*w.ds.fieldByName(QStringLiteral("SAL_BASI"))), QStringLiteral("AND SAL_BASI=1500.5"));
    EXPECT_EQ(TBriselDBgrid::linkFilter(*w.ds.fieldByName(QStringLiteral("FEC_INGR"))), QStringLiteral("AND FEC_INGR='15/03/2020'"));

    w.ds.edit();
    // A value that closes the quote and adds a condition.
    w.ds.fieldByName(QStringLiteral("NOM_EMPL"))->setAsString(QStringLiteral("O'HARA') OR (1=1"));
    w.ds.fieldByName(QStringLiteral("SAL_BASI"))->clear();
    w.ds.post();
    // Each single quote is doubled, so the whole value stays one SQL string literal.
    EXPECT_EQ(TBriselDBgrid::linkFilter(*w.ds.fieldByName(QStringLiteral("NOM_EMPL"))),
              QStringLiteral("AND UPPER(NOM_EMPL) = UPPER ('O''HARA'') OR (1=1')"));
    // A null value gives no filter at all.
    EXPECT_EQ(TBriselDBgrid::linkFilter(*w.ds.fieldByName(QStringLiteral("SAL_BASI"))), QString());
}

TEST(BriselDBgridLinks, InstalledOnlyWithOneTargetPerField)
{
    TBriselDBgrid grid;
    // Two fields against three targets: Vincular refuses and no links are installed.
    grid.CrearVinculos({QStringLiteral("A"), QStringLiteral("B")}, {QStringLiteral("p1"), QStringLiteral("p2"), QStringLiteral("p3")});
    EXPECT_FALSE(grid.Vincular());
    EXPECT_TRUE(grid.linkFields().isEmpty());
    // Separate calls add up: after these two calls both pairs are installed in the order given.
    grid.CrearVinculos({QStringLiteral("A")}, {QStringLiteral("p1")});
    grid.CrearVinculos({QStringLiteral("B")}, {QStringLiteral("p2")});
    EXPECT_TRUE(grid.Vincular());
    EXPECT_EQ(grid.linkFields(), QStringList({QStringLiteral("A"), QStringLiteral("B")}));
    EXPECT_EQ(grid.linkTargets(), QStringList({QStringLiteral("p1"), QStringLiteral("p2")}));
    // Looking up a field ignores case.
    EXPECT_EQ(grid.linkIndexOf(QStringLiteral("b")), 1);
}

TEST(BriselDBgridLinks, RightClickOnTitleStartsTheProgramWithTheFilterAsOneArgument)
{
    LinkWorld w;
    // The first target is a program path with a quoted argument that contains a space. It is split
    // into the program and its arguments, and the filter is added as one more argument.
    w.grid.CrearVinculos({QStringLiteral("NOM_EMPL"), QStringLiteral("COD_EMPL")},
                         {QStringLiteral("/opt/brisel/bin/bimaestro --modo \"hoja vida\""), QStringLiteral("nmconsulta")});
    w.grid.show();
    const int nom = w.column(QStringLiteral("NOM_EMPL"));
    const int sal = w.column(QStringLiteral("SAL_BASI"));

    // Left clicks, clicks with a modifier and clicks on other titles follow nothing.
    w.sendToTitles(QEvent::MouseButtonPress, nom, Qt::LeftButton);
    w.sendToTitles(QEvent::MouseButtonPress, nom, Qt::RightButton, Qt::ControlModifier);
    w.sendToTitles(QEvent::MouseButtonPress, nom, Qt::RightButton, Qt::ShiftModifier);
    w.sendToTitles(QEvent::MouseButtonPress, nom, Qt::RightButton, Qt::AltModifier);
    w.sendToTitles(QEvent::MouseButtonPress, sal, Qt::RightButton);
    EXPECT_TRUE(w.shell.programs.isEmpty());

    w.sendToTitles(QEvent::MouseButtonPress, nom, Qt::RightButton);
    ASSERT_EQ(w.shell.programs, QStringList({QStringLiteral("/opt/brisel/bin/bimaestro")}));
    EXPECT_EQ(w.shell.argumentLists.at(0), QStringList({QStringLiteral("--modo"), QStringLiteral("hoja vida"),
                                                         QStringLiteral("AND UPPER(NOM_EMPL) = UPPER ('PEREZ')")}));
    EXPECT_TRUE(w.shell.opened.isEmpty());

    // An empty value gives an empty filter, still passed as its own argument.
    w.ds.edit();
    w.ds.fieldByName(QStringLiteral("COD_EMPL"))->clear();
    w.ds.post();
    // followLink can be called directly with a column; the null code gives an empty filter, which
    // is still passed and raises no dialog.
    w.grid.followLink(w.column(QStringLiteral("COD_EMPL")));
    EXPECT_EQ(w.shell.programs.last(), QStringLiteral("nmconsulta"));
    EXPECT_EQ(w.shell.argumentLists.last(), QStringList({QString()}));
    EXPECT_TRUE(w.dialogs.shown.isEmpty());
}

TEST(BriselDBgridLinks, WebTargetGetsCompanyAndFilterInItsScrambledParameters)
{
    ParamsLibrary library(true);
    struct Case {
        const char *name;
        bool withCompany;
        qint16 working;
        QString params;   // before
        QString expected; // after, unscrambled
    };
    const QString f = QStringLiteral("\"AND UPPER(NOM_EMPL) = UPPER ('PEREZ')\"");
    // Examples from these cases: the third item "1X1" becomes "7X7" from the record's COD_EMPR,
    // "10" becomes "3" from the working company, and "E1" stays as it is. The quoted filter is
    // joined with '&' when the parameters hold fewer than six ampersands, and with a space when
    // they hold six.
    const Case cases[] = {
        {"COD_EMPR of the record; fewer than six ampersands", true, 3, QStringLiteral("USR&PRG&1X1&12"),
         QStringLiteral("USR&PRG&7X7&12&") + f},
        {"working company when the dataset has no COD_EMPR", false, 3, QStringLiteral("USR&PRG&10&B&C&D&E"),
         QStringLiteral("USR&PRG&3&B&C&D&E ") + f},
        {"third item without leading digits stays", false, 3, QStringLiteral("USR&PRG&E1&B"), QStringLiteral("USR&PRG&E1&B&") + f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LinkWorld w(c.withCompany);
        setWorkingCompany(c.working);
        // The marker given to the grid must come back as the launch token left with
        // SiblingLibraries.
        w.grid.setLinkMarker(QStringLiteral("Brisel prueba 9.9"));
        w.grid.CrearVinculos({QStringLiteral("NOM_EMPL")}, {kWebBase + scrambleUrlParams(c.params)});
        w.grid.followLink(w.column(QStringLiteral("NOM_EMPL")));
        ASSERT_EQ(w.shell.opened.size(), 1);
        const QString address = w.shell.opened.first();
        ASSERT_TRUE(address.startsWith(kWebBase));
        EXPECT_EQ(unscrambleUrlParams(address.mid(kWebBase.size())), c.expected);
        EXPECT_TRUE(w.shell.programs.isEmpty());
        EXPECT_EQ(SiblingLibraries::takeLaunchToken(), QStringLiteral("Brisel prueba 9.9"));
    }
}

TEST(BriselDBgridLinks, WebTargetThatCannotBeBuiltOpensNothing)
{
    // Each web target that cannot be built shows exactly one message and opens nothing; an empty
    // message entry accepts any text.
    const struct {
        const char *name;
        bool library;
        QString target;
        QString message; // empty: any message
    } cases[] = {
        {"parameters library missing", false, kWebBase + scrambleUrlParams(QStringLiteral("A&B&1&C")),
         QStringLiteral("No ha sido posible encontrar la librería de parámetros Brisel Selvane: BSvParams.dll\r"
                        "Verifique con el administrador del sistema por favor.")},
        {"fewer than three items", true, kWebBase + scrambleUrlParams(QStringLiteral("A&B")),
         QStringLiteral("El vínculo de NOM_EMPL necesita al menos 3 parámetros y tiene 2.")},
        {"too long once the filter is in", true, kWebBase + scrambleUrlParams(QStringLiteral("A&B&1&") + QString(230, QLatin1Char('x'))), {}},
        {"parameters that are not digits", true, kWebBase + QStringLiteral("abc"), {}},
        {"no K=", true, QStringLiteral("https://intranet.example/hv.aspx"), {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ParamsLibrary library(c.library);
        LinkWorld w;
        w.grid.CrearVinculos({QStringLiteral("NOM_EMPL")}, {c.target});
        w.grid.show();
        // through the title: the message is shown, nothing opens
        w.sendToTitles(QEvent::MouseButtonPress, w.column(QStringLiteral("NOM_EMPL")), Qt::RightButton);
        ASSERT_EQ(w.dialogs.shown.size(), 1);
        if (!c.message.isEmpty()) {
            EXPECT_EQ(w.dialogs.shown.first().text, c.message);
        }
        EXPECT_TRUE(w.shell.opened.isEmpty());
        EXPECT_TRUE(w.shell.programs.isEmpty());
    }
}

TEST(BriselDBgridLinks, TitleUnderTheMouseLooksLikeALink)
{
    LinkWorld w;
    const int nom = w.column(QStringLiteral("NOM_EMPL"));
    const int cod = w.column(QStringLiteral("COD_EMPL"));
    w.grid.show();
    // no links installed: titles as designed
    w.sendToTitles(QEvent::MouseMove, nom, Qt::NoButton);
    // With no links installed, hovering a title changes nothing.
    EXPECT_FALSE(w.grid.titlesStyled());

    w.grid.CrearVinculos({QStringLiteral("NOM_EMPL")}, {QStringLiteral("prog")});
    w.sendToTitles(QEvent::MouseMove, nom, Qt::NoButton);
    // Over a linked title, that title turns bold, underlined and blue, and the others stay bold
    // and black without an underline.
    EXPECT_TRUE(w.grid.titlesStyled());
    EXPECT_EQ(w.grid.hoveredLinkColumn(), nom);
    const QFont link = w.grid.model()->headerData(nom, Qt::Horizontal, Qt::FontRole).value<QFont>();
    EXPECT_TRUE(link.bold());
    EXPECT_TRUE(link.underline());
    EXPECT_EQ(w.grid.model()->headerData(nom, Qt::Horizontal, Qt::ForegroundRole).value<QBrush>().color(), QColor(0, 0, 255));
    const QFont plain = w.grid.model()->headerData(cod, Qt::Horizontal, Qt::FontRole).value<QFont>();
    EXPECT_TRUE(plain.bold());
    EXPECT_FALSE(plain.underline());
    EXPECT_EQ(w.grid.model()->headerData(cod, Qt::Horizontal, Qt::ForegroundRole).value<QBrush>().color(), QColor(0, 0, 0));

    // over a title that is no link every title is plain bold black again
    w.sendToTitles(QEvent::MouseMove, cod, Qt::NoButton);
    // Moving onto a title that is not linked clears the hovered column to -1 and removes the link
    // look.
    EXPECT_EQ(w.grid.hoveredLinkColumn(), -1);
    EXPECT_FALSE(w.grid.model()->headerData(nom, Qt::Horizontal, Qt::FontRole).value<QFont>().underline());
}

} // namespace

TEST(BriselDBgridLinks, PageTheShellCannotOpenIsReported)
{
    ParamsLibrary library(true);
    LinkWorld w;
    // The shell refuses to open the page, so following the link must end in a message.
    w.shell.opens = false;
    w.grid.CrearVinculos({QStringLiteral("NOM_EMPL")}, {kWebBase + scrambleUrlParams(QStringLiteral("A&B&1&C"))});
    w.grid.show();
    w.sendToTitles(QEvent::MouseButtonPress, w.column(QStringLiteral("NOM_EMPL")), Qt::RightButton);
    ASSERT_EQ(w.dialogs.shown.size(), 1);
    const QString text = w.dialogs.shown.first().text;
    EXPECT_TRUE(text.startsWith(QStringLiteral("No fue posible abrir la página del vínculo de NOM_EMPL"))) << text.toStdString();
    // The message names the field but never includes the scrambled parameters.
    EXPECT_FALSE(text.contains(scrambleUrlParams(QStringLiteral("A&B&1&C")))) << "the parameters stay out of the message";
    // Takes the token this launch left behind, so it does not stay for later tests.
    SiblingLibraries::takeLaunchToken();
}
