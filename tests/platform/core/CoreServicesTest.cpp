/*
 * Checks the core services one at a time: the exception classes and their names, confining file
 * names to a folder, the product folders, and the temporary tree the test support puts in their
 * place. It also covers the working company and its guard, the replaceable clock, the system time
 * zone, host names and address, the shell's refusals, case-blind name matching, and turning
 * carriage returns into line breaks. Tests that change process-wide state, such as the clock, the
 * folders or the working company, return it through a scoped helper or a reset call.
 */
#include "platform/core/Clock.h"
#include "platform/core/ConsoleText.h"
#include "platform/core/Exceptions.h"
#include "platform/core/HostInfo.h"
#include "platform/core/Names.h"
#include "platform/core/ProductFolders.h"
#include "platform/core/Session.h"
#include "platform/core/Shell.h"
#include "support/Support.h"

#include <QDir>
#include <QFileInfo>
#include <QTimeZone>
#include <QHostAddress>
#include <gtest/gtest.h>

using namespace brisel;

TEST(Exceptions, EveryClassIsCaughtAsTheGeneralOneAndKeepsItsType)
{
    // Each raiser throws by a different route: a free function, a raise() call or a plain throw.
    // Each must land in the Exception handler and report its own className.
    const std::vector<std::pair<std::function<void()>, const char *>> raisers = {
        {[] { brisel::abort(); }, "EAbort"},
        {[] { DatabaseError("tabla bloqueada").raise(); }, "EDatabaseError"},
        {[] { throw ConvertError("x"); }, "EConvertError"},
        {[] { throw IOError("x"); }, "EInOutError"},
        {[] { throw ListIndexError("x"); }, "EListError"},
        {[] { throw BriselException(); }, "BriselException"},
    };
    for (const auto &[raise, name] : raisers) {
        try {
            raise();
            // Reached only if the raiser returned without throwing.
            ADD_FAILURE() << "nothing raised for " << name;
        } catch (const Exception &e) {
            EXPECT_STREQ(e.className(), name);
        }
    }
    // raise() through a base reference keeps the dynamic type.
    const DatabaseError original("sin conexión");
    const Exception &base = original;
    EXPECT_THROW(base.raise(), DatabaseError);
    // The default message is pinned word for word.
    EXPECT_EQ(BriselException().message(),
              "Hay cambios pendientes que deben ser aplicados y/o cancelados antes de continuar. Valide por favor.");
    // Non-ASCII text given to the constructor comes back from what() unchanged.
    EXPECT_STREQ(Exception("Señor").what(), "Señor");
}

TEST(ProductFolders, ConfinedPathRefusesNamesThatLeaveTheFolder)
{
    const QString folder = "/tmp/consultas/";
    struct Case { const char *name; bool accepted; };
    // A name is accepted only if it stays a single plain entry in the folder. Empty and dot names,
    // slashes of either kind, a drive-like colon and control characters are refused, while ".."
    // inside a name is allowed.
    const Case cases[] = {
        {"selección.qbe", true}, {"a..b", true}, {"", false}, {".", false}, {"..", false}, {"../x", false},
        {"sub/x", false}, {"sub\\x", false}, {"c:x", false}, {"a\nb", false}, {"a\tb", false},
    };
    for (const Case &c : cases) {
        const QString name = QString::fromUtf8(c.name);
        // Refusal gives an empty string; acceptance gives the folder joined with the name.
        EXPECT_EQ(confinedPath(folder, name), c.accepted ? folder + name : QString()) << c.name;
    }
    // A folder without a trailing slash still gets one before the name.
    EXPECT_EQ(confinedPath("/tmp/consultas", "x"), "/tmp/consultas/x");
}

TEST(ProductFolders, TempProductFolderPointsEverythingAtATemporaryTree)
{
    // Saved to prove the temporary tree is undone when it leaves scope.
    const QString before = versionFolder();
    {
        test::TempProductFolder folder;
        EXPECT_EQ(versionFolder(), folder.root() + "/Version/");
        EXPECT_EQ(consultasFolder(), folder.root() + "/Consultas/");
        EXPECT_EQ(textosIniPath(), folder.root() + "/Version/textos.ini");
        EXPECT_EQ(helpIniPath(), folder.root() + "/Version/help.ini");
        EXPECT_TRUE(QDir(consultasFolder()).exists());
        // The file lands in the temporary Version folder that textosIniPath now names.
        folder.writeVersionFile("textos.ini", "[x]\n");
        EXPECT_TRUE(QFile::exists(textosIniPath()));
    }
    EXPECT_EQ(versionFolder(), before);
}

TEST(ProductFolders, DefaultsLieUnderTheUsersDataFolder)
{
    // Clearing both folders falls back to the defaults. The environment variables can change
    // those, so the test is skipped when they are set.
    setVersionFolder({});
    setConsultasFolder({});
    if (qEnvironmentVariableIsSet("BRISEL_VERSION_DIR") || qEnvironmentVariableIsSet("BRISEL_CONSULTAS_DIR"))
        GTEST_SKIP() << "folders set by the environment";
    EXPECT_TRUE(versionFolder().endsWith("/brisel/Version/")) << qPrintable(versionFolder());
    EXPECT_TRUE(consultasFolder().endsWith("/brisel/Consultas/")) << qPrintable(consultasFolder());
    EXPECT_TRUE(libraryFolder().endsWith('/'));
}

TEST(Session, WorkingCompanyAndGuard)
{
    {
        test::FormatSettingsGuard guard;
        setWorkingCompany(7);
        EXPECT_EQ(workingCompany(), 7);
    }
    // Leaving the guard's scope puts the working company back to 0.
    EXPECT_EQ(workingCompany(), 0);
}

TEST(Clock, CanBeReplacedAndRestored)
{
    const QDateTime fixed(QDate(2020, 2, 29), QTime(23, 59));
    // The lambda holds fixed by reference. That is sound only because setClock({}) clears it
    // before fixed goes out of scope.
    setClock([&] { return fixed; });
    EXPECT_EQ(now(), fixed);
    setClock({});
    // An empty function brings back the real clock; five seconds allows for a slow run.
    EXPECT_LE(qAbs(now().secsTo(QDateTime::currentDateTime())), 5);
}

TEST(Clock, LocalTimeIsTheSystemZoneReadOnce)
{
    if (!QFileInfo::exists(QStringLiteral("/etc/localtime")))
        GTEST_SKIP() << "no system zone file";
    // Started without TZ, the program names the system's zone file; a TZ of the user's stays.
    EXPECT_FALSE(qgetenv("TZ").isNull());
    const QTimeZone system = QTimeZone::systemTimeZone();
    ASSERT_TRUE(system.isValid());
    // A winter and a summer date are checked along with now. An offset read once and applied to
    // every date would show up as a mismatch in a zone with daylight saving.
    for (const QDateTime &moment : {now(), QDateTime(QDate(2026, 1, 15), QTime(12, 0)), QDateTime(QDate(2026, 7, 15), QTime(12, 0))})
        EXPECT_EQ(moment.offsetFromUtc(), system.offsetFromUtc(moment)) << qPrintable(moment.toString(Qt::ISODate));
}

TEST(HostInfo, NamesAndAnIPv4Address)
{
    QHostAddress address;
    // localIPAddress must be readable as an address and be IPv4.
    ASSERT_TRUE(address.setAddress(localIPAddress()));
    EXPECT_EQ(address.protocol(), QAbstractSocket::IPv4Protocol);
    EXPECT_FALSE(hostName().isEmpty());
    EXPECT_FALSE(machineName().isEmpty());
    // Two calls give the same text, so the choice of address is stable.
    EXPECT_EQ(localIPAddress(), localIPAddress());
}

TEST(Shell, RefusesAddressesOutsideTheWebAndMail)
{
    // Opening must fail before any program is started for these.
    EXPECT_FALSE(shell().openDocument(""));
    EXPECT_FALSE(shell().openDocument("javascript:alert(1)"));
    EXPECT_FALSE(shell().openDocument("/no/such/file.pdf"));
    EXPECT_FALSE(shell().startProgram("", {}));
}

TEST(Names, MatchWhateverTheirCase)
{
    struct Case {
        const char16_t *a;
        const char16_t *b;
        bool same;
    };
    // Matching ignores case for ASCII and for Ñ/ñ. The pairs @/` and [/{ differ by the same bit as
    // letter case but must not match, and Ñ must not fold to N.
    const Case cases[] = {
        {u"COD_EMPL", u"cod_empl", true}, {u"COD_EMPL", u"COD_EMPR", false}, {u"LOG_TIPO", u"LOG_TIPOS", false},
        {u"", u"", true},                 {u"@", u"`", false},               {u"[", u"{", false},
        {u"NIT_EMPR", u"nit_Empr", true}, {u"A\u00D1O", u"a\u00F1o", true},  {u"A\u00D1O", u"ANO", false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(namesMatch(QStringView(c.a), QStringView(c.b)), c.same) << QString::fromUtf16(c.a).toStdString() << " / " << QString::fromUtf16(c.b).toStdString();
        // Checked in both orders, so the match is symmetric.
        EXPECT_EQ(namesMatch(QStringView(c.b), QStringView(c.a)), c.same);
    }
}

TEST(ConsoleText, CarriageReturnsBecomeLineBreaks)
{
    // A lone CR, a CR LF pair and a trailing CR each become one LF.
    const struct { const char *in, *out; } cases[] = {
        {"Error de conexión\r\rServidor: x", "Error de conexión\n\nServidor: x"},
        {"a\r\nb", "a\nb"},
        {"a\nb\r", "a\nb\n"},
        {"sin saltos", "sin saltos"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(consoleText(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}
