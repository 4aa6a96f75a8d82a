// The SQL trace: the log line of one statement (fields, separators, parameters, masking, sizes), the
// log file's creation and appending, and the window's pages offscreen.
#include "ancestors/framework/dialogs/FrmDebugMsg.h"
#include "platform/core/Exceptions.h"
#include "platform/core/FormatSettings.h"
#include "support/Support.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace brisel;

namespace {

// kStart and kEnd are 1.5 seconds apart, which gives the 00:00:01:500 duration in the expected
// lines.
const QDateTime kStart(QDate(2024, 2, 1), QTime(10, 0, 0, 0));
const QDateTime kEnd(QDate(2024, 2, 1), QTime(10, 0, 1, 500));

// Sends press and release straight to the widget at (5,5), so no event loop or window placement is
// involved.
void click(QWidget *w)
{
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QApplication::sendEvent(w, &release);
}

// Each test writes into its own temporary folder. TearDown closes the log, so a test that stops
// midway does not leave the file open for the next.
class DebugLog : public ::testing::Test {
protected:
    void TearDown() override { PCloseLogFile(); }

    QString file() const { return dir.filePath(QStringLiteral("debug.log")); }

    // Reads the whole file and checks that the last line ends with a newline. It drops that
    // newline before splitting, so an empty file gives an empty list rather than one empty line.
    QStringList lines() const
    {
        QFile f(file());
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        QString text = QString::fromUtf8(f.readAll());
        EXPECT_TRUE(text.isEmpty() || text.endsWith(u'\n'));
        text.chop(1);
        return text.isEmpty() ? QStringList() : text.split(u'\n');
    }

    // Opens, writes one record and closes, then returns the first line of the file. value(0) gives
    // an empty string if nothing was written.
    QString writeOne(const QStringList &statement, const Params &params)
    {
        PAppendLogFile(file());
        PWriteLogDebug(7, QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), statement, params, kStart, kEnd);
        PCloseLogFile();
        return lines().value(0);
    }

    test::FormatSettingsGuard formats;
    QTemporaryDir dir;
};

} // namespace

TEST_F(DebugLog, OneLinePerStatementWithEveryField)
{
    // The line holds the id and the three names, followed by start, end and duration as
    // day/month/year hour:minute:second:millisecond. The 1.5 second run shows as 00:00:01:500.
    const QString head = QStringLiteral("7;A;B;C;01/02/2024 10:00:00:000;01/02/2024 10:00:01:500;00:00:01:500;");
    struct Case {
        const char *what;
        QStringList statement;
        Params params;
        QString expected;
    };
    // Each statement line is written with a leading space, then ';', then each parameter as "
    // NOMBRE = n  TIPO = t VALOR = v", then a closing ';'. A null QVariant and an empty QString
    // both log as " NULL". PST_PASSWORD, p_clave_usua and P_PAS_MBOX are masked whatever their
    // case, while PST_NOMBRE is shown. The Memo type prints an empty type name. An empty statement
    // still writes both separators. CR and LF inside text are written as the two-character escapes
    // \r and \n.
    const QList<Case> cases{
        {"one parameter", {QStringLiteral("SELECT * FROM T WHERE A = :P")}, {{QStringLiteral("P"), FieldType::Integer, 5}},
         head + QStringLiteral(" SELECT * FROM T WHERE A = :P;  NOMBRE = P  TIPO = Integer VALOR = 5;")},
        {"no parameters", {QStringLiteral("SELECT 1")}, {}, head + QStringLiteral(" SELECT 1;;")},
        {"a null and an empty value, two lines",
         {QStringLiteral("UPDATE T SET A = :A"), QStringLiteral("WHERE B = :B")},
         {{QStringLiteral("A"), FieldType::String, QVariant()}, {QStringLiteral("B"), FieldType::String, QString()}},
         head + QStringLiteral(" UPDATE T SET A = :A WHERE B = :B;  NOMBRE = A  TIPO = String VALOR =  NULL  NOMBRE = B  TIPO = String VALOR =  NULL;")},
        {"secrets masked in any case",
         {QStringLiteral("X")},
         {{QStringLiteral("PST_PASSWORD"), FieldType::String, QStringLiteral("s3creta")},
          {QStringLiteral("p_clave_usua"), FieldType::String, QStringLiteral("otra")},
          {QStringLiteral("PST_NOMBRE"), FieldType::String, QStringLiteral("Ana")},
          {QStringLiteral("P_PAS_MBOX"), FieldType::String, QStringLiteral("buzon-1")}},
         head + QStringLiteral(" X;  NOMBRE = PST_PASSWORD  TIPO = String VALOR = *****  NOMBRE = p_clave_usua  TIPO = String VALOR = *****"
                               "  NOMBRE = PST_NOMBRE  TIPO = String VALOR = Ana  NOMBRE = P_PAS_MBOX  TIPO = String VALOR = *****;")},
        {"type codes beyond the list have no name",
         {QStringLiteral("X")},
         {{QStringLiteral("D"), FieldType::DateTime, QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9))}, {QStringLiteral("M"), FieldType::Memo, QStringLiteral("m")}},
         head + QStringLiteral(" X;  NOMBRE = D  TIPO = DateTime VALOR = 06/05/2024 07:08:09  NOMBRE = M  TIPO =  VALOR = m;")},
        {"an empty statement", {}, {}, head + QStringLiteral(";;")},
        {"line breaks inside a statement line and a value stay inside the record",
         {QStringLiteral("SELECT 1\r\nFROM T")},
         {{QStringLiteral("P"), FieldType::String, QStringLiteral("a\nb")}},
         head + QStringLiteral(" SELECT 1\\r\\nFROM T;  NOMBRE = P  TIPO = String VALOR = a\\nb;")},
    };
    for (const Case &c : cases) {
        QFile::remove(file());
        EXPECT_EQ(writeOne(c.statement, c.params), c.expected) << c.what;
    }
}

TEST_F(DebugLog, LongStatementsAndManyParametersAreWrittenWhole)
{
    QStringList statement;
    Params params;
    // Three hundred statement lines and three hundred parameters check that neither part is cut
    // short.
    for (int i = 0; i < 300; ++i) {
        statement << QStringLiteral("L%1").arg(i);
        params.append({QStringLiteral("P%1").arg(i), FieldType::SmallInt, qint16(i)});
    }
    const QString line = writeOne(statement, params);
    // Every statement line carries the leading space, so " L" counts the lines, and no parameter
    // name starts with L.
    EXPECT_EQ(line.count(QStringLiteral(" L")), 300);
    EXPECT_TRUE(line.contains(QStringLiteral(" L299;  NOMBRE = P0  TIPO = Smallint VALOR = 0")));
    // The SmallInt type is spelled Smallint in the record.
    EXPECT_TRUE(line.endsWith(QStringLiteral("NOMBRE = P299  TIPO = Smallint VALOR = 299;")));
}

TEST_F(DebugLog, AMissingFileIsCreatedAnExistingOneAppendedTo)
{
    // The folder is fresh, so the first open has to create the file.
    ASSERT_FALSE(QFile::exists(file()));
    PAppendLogFile(file());
    EXPECT_TRUE(QFile::exists(file()));
    PWriteLogDebug(1, {}, {}, {}, {QStringLiteral("SELECT 1")}, {}, kStart, kEnd);
    PCloseLogFile();
    PAppendLogFile(file());
    PWriteLogDebug(2, {}, {}, {}, {QStringLiteral("SELECT 2")}, {}, kStart, kStart.addSecs(3600 * 25));
    PCloseLogFile();
    const QStringList l = lines();
    ASSERT_EQ(l.size(), 2);
    // Empty names leave empty fields, so the record starts with the id and four separators.
    EXPECT_TRUE(l[0].startsWith(QStringLiteral("1;;;;")));
    EXPECT_TRUE(l[1].startsWith(QStringLiteral("2;;;;")));
    EXPECT_TRUE(l[1].contains(QStringLiteral(";01:00:00:000;"))) << l[1].toStdString(); // a day and an hour shows as the hour

    // Closed, or bound to a folder that is not there: the I/O error.
    EXPECT_THROW(PWriteLogDebug(3, {}, {}, {}, {}, {}, kStart, kEnd), IOError);
    // Opening a path whose folder is missing throws IOError instead of creating the folder.
    EXPECT_THROW(PAppendLogFile(dir.filePath(QStringLiteral("no/hay/carpeta.log"))), IOError);
}

// One call writes one record whatever its values hold, and no password reaches the file: not the
// suite's own PAS_MBOX parameter, nor a literal of a statement that names it.
TEST_F(DebugLog, ValuesCannotForgeRecordsAndSecretsAreMasked)
{
    PAppendLogFile(file());
    // The names carry a newline followed by a forged record start, a CR, an ESC sequence and a
    // backslash.
    PWriteLogDebug(7, QStringLiteral("ANA\n8;OTRO;B;C;01/02/2024 10:00:00:000"), QStringLiteral("B\r"), QStringLiteral("C\x1b[2J\\"),
                   {QStringLiteral("UPDATE GN_USUAR SET PAS_MBOX = 'buz''on\n1;forjado'"), QStringLiteral("WHERE COD_USUA = 'ANA'")},
                   {{QStringLiteral("PST_PAS_MBOX"), FieldType::String, QStringLiteral("correo-secreto")},
                    {QStringLiteral("PST_FTP_PASS"), FieldType::String, QStringLiteral("ftp-secreto")},
                    {QStringLiteral("PST_NOTA"), FieldType::String, QStringLiteral("a\nb")}},
                   kStart, kEnd);
    PCloseLogFile();
    const QStringList l = lines();
    // A single line proves that no embedded newline started a second record.
    ASSERT_EQ(l.size(), 1) << l.join(QLatin1Char('|')).toStdString();
    const QString &line = l.first();
    EXPECT_TRUE(line.startsWith(QStringLiteral("7;ANA\\n8;OTRO;B;C;01/02/2024 10:00:00:000;B\\r;C\\u001b[2J\\\\;"))) << line.toStdString();
    // Because the statement names PAS_MBOX, every quoted literal in it is masked, including 'ANA'.
    // The doubled quote inside 'buz''on…' belongs to the literal, so the whole literal becomes one
    // '*****'.
    EXPECT_TRUE(line.contains(QStringLiteral(" UPDATE GN_USUAR SET PAS_MBOX = '*****' WHERE COD_USUA = '*****';"))) << line.toStdString();
    EXPECT_TRUE(line.contains(QStringLiteral("NOMBRE = PST_PAS_MBOX  TIPO = String VALOR = *****")));
    EXPECT_TRUE(line.contains(QStringLiteral("NOMBRE = PST_FTP_PASS  TIPO = String VALOR = *****")));
    EXPECT_TRUE(line.contains(QStringLiteral("NOMBRE = PST_NOTA  TIPO = String VALOR = *****;"))); // any value of such a statement
    // None of the secret fragments survives anywhere in the record.
    for (const char *secret : {"secreto", "buz", "forjado"})
        EXPECT_FALSE(line.contains(QLatin1String(secret))) << secret;
    // Readable by its owner only.
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther;
    // Neither group nor others may read or write the file.
    EXPECT_EQ(QFile::permissions(file()) & others, QFileDevice::Permissions());
}

TEST_F(DebugLog, AFullLogIsKeptOnceAndStartedAgain)
{
    // The limit is restored before the first assertion, so a failing ASSERT cannot leave 1000 in
    // force for later tests.
    const qint64 previous = debugLogLimit();
    setDebugLogLimit(1000);
    PAppendLogFile(file());
    // Forty records pass the 1000-byte limit, so the file has to be started again at least once.
    for (int i = 0; i < 40; ++i)
        PWriteLogDebug(qint16(i), {}, {}, {}, {QStringLiteral("SELECT %1").arg(i)}, {}, kStart, kEnd);
    PCloseLogFile();
    setDebugLogLimit(previous);
    // The full file is kept under the ".1" suffix. Both files stay within the limit, and the
    // current one ends with the last record, 39.
    const QString kept = file() + QStringLiteral(".1");
    ASSERT_TRUE(QFile::exists(kept));
    EXPECT_LE(QFileInfo(file()).size(), 1000);
    EXPECT_LE(QFileInfo(kept).size(), 1000);
    EXPECT_TRUE(lines().last().startsWith(QStringLiteral("39;")));
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::ReadOther;
    // The file started after rotation is also unreadable by group and others.
    EXPECT_EQ(QFile::permissions(file()) & others, QFileDevice::Permissions());
}

TEST(DebugWindow, SecretsAreMaskedOnItsPages)
{
    test::FormatSettingsGuard formats;
    test::ScriptedDialogs dialogs;
    QString statement, params;
    // The handler switches pages while the dialog is open and captures each memo text.
    dialogs.modalHandlers.push_back([&](QDialog *d) {
        auto *w = qobject_cast<TFrmDebugMsg *>(d);
        w->showPage(TFrmDebugMsg::Page::Statement);
        statement = w->memoText();
        w->showPage(TFrmDebugMsg::Page::Parameters);
        params = w->memoText();
        return int(QDialog::Accepted);
    });
    // A parameter of a statement that names the password column is masked whatever its name.
    POpenFormDebug(QStringLiteral("Buzón"), {QStringLiteral("UPDATE GN_USUAR SET PAS_MBOX = 'secreto', FEC_MBOX = :F WHERE COD_USUA = :U")},
                   {{QStringLiteral("PST_PAS_MBOX"), FieldType::String, QStringLiteral("secreto")},
                    {QStringLiteral("P"), FieldType::String, QStringLiteral("otro-secreto")},
                    {QStringLiteral("U"), FieldType::String, QVariant()}},
                   kStart, kEnd);
    // The literal is masked on the statement page too, while the :F and :U placeholders stay as
    // written.
    EXPECT_EQ(statement, QStringLiteral("UPDATE GN_USUAR SET PAS_MBOX = '*****', FEC_MBOX = :F WHERE COD_USUA = :U"));
    // Parameters are joined by newlines. P is masked though its own name is plain, because the
    // statement names PAS_MBOX, and the null U still shows " NULL".
    EXPECT_EQ(params, QStringLiteral("NOMBRE = PST_PAS_MBOX  TIPO = String VALOR = *****\nNOMBRE = P  TIPO = String VALOR = *****\n"
                                     "NOMBRE = U  TIPO = String VALOR =  NULL"));
}

TEST(DebugWindow, PagesTitleAndClosing)
{
    test::FormatSettingsGuard formats;
    test::ScriptedDialogs dialogs;
    QStringList statementPage, paramsPage, additionalPage;
    QString title, caption;
    bool normalShown = false;
    dialogs.modalHandlers.push_back([&](QDialog *d) {
        auto *w = qobject_cast<TFrmDebugMsg *>(d);
        EXPECT_EQ(w, FrmDebugMsg);
        w->show();
        caption = w->windowTitle();
        title = w->lblTitle->text();
        // At first the General page and close images show their normal pictures, not the
        // highlighted ones.
        normalShown = w->GenNormal->isVisible() && !w->GenHot->isVisible() && w->ImaNormal->isVisible() && !w->ImaHot->isVisible();
        statementPage << w->memoText();
        // hovering a page image brings its highlighted one, a click on that shows the page
        QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), QPointF(5, 5), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        // Moving over a normal image swaps in its highlighted twin. Moving over the memo's
        // viewport at 403 swaps the normal one back.
        QApplication::sendEvent(w->ParNormal, &move);
        EXPECT_TRUE(w->ParHot->isVisible());
        EXPECT_FALSE(w->ParNormal->isVisible());
        click(w->ParHot);
        paramsPage << w->memoText();
        w->showPage(TFrmDebugMsg::Page::Additional);
        additionalPage << w->memoText();
        QMouseEvent back(QEvent::MouseMove, QPointF(5, 5), QPointF(5, 5), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(w->Msg->viewport(), &back);
        EXPECT_TRUE(w->ParNormal->isVisible());
        // Return in the memo accepts and hides the dialog.
        QTest::keyClick(w->Msg, Qt::Key_Return);
        EXPECT_EQ(w->result(), QDialog::Accepted);
        EXPECT_FALSE(w->isVisible());
        return w->result();
    });
    POpenFormDebug(QStringLiteral("Consulta de empleados"), {QStringLiteral("SELECT *"), QStringLiteral("FROM T")},
                   {{QStringLiteral("P"), FieldType::Integer, 5}}, kStart, kEnd);
    EXPECT_EQ(FrmDebugMsg, nullptr);
    EXPECT_EQ(caption, QStringLiteral("Brisel - Debug"));
    EXPECT_EQ(title, QStringLiteral("Consulta de empleados"));
    EXPECT_TRUE(normalShown);
    EXPECT_EQ(statementPage, QStringList{QStringLiteral("SELECT *\nFROM T")});
    EXPECT_EQ(paramsPage, QStringList{QStringLiteral("NOMBRE = P  TIPO = Integer VALOR = 5")});
    // The additional page lists start, end and duration under padded labels in the log's time
    // format.
    EXPECT_EQ(additionalPage, QStringList{QStringLiteral("Hora Inicio       :01/02/2024 10:00:00:000\nHora Final        :01/02/2024 10:00:01:500\n"
                                                         "Tiempo Ejecucion  :00:00:01:500")});

    // Without parameters or additional lines the pages say so; a click on the close image closes.
    TFrmDebugMsg bare;
    // A form with nothing loaded still has its parameters heading.
    EXPECT_EQ(bare.ParamsTitle(), QStringLiteral("Parámetros:"));
    bare.show();
    bare.showPage(TFrmDebugMsg::Page::Parameters);
    EXPECT_EQ(bare.memoText(), QStringLiteral("No hay ningún parámetro!"));
    bare.showPage(TFrmDebugMsg::Page::Additional);
    EXPECT_EQ(bare.memoText(), QStringLiteral("No hay información adicional"));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // A press alone on the close image closes the form, with no release needed.
    QApplication::sendEvent(bare.ImaNormal, &press);
    EXPECT_FALSE(bare.isVisible());
}
