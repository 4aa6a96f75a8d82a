// The sample program: the built program writes its screenshot on a fresh data folder, and an edit
// made through its grid reaches the database together with its audit row.
#include "DemoData.h"
#include "DemoScreen.h"

#include "components/controls/BNavegador.h"
#include "components/controls/BriselDBgrid.h"
#include "components/data/SClientDataSet.h"
#include "lib/EmbeddedServer.h"
#include "platform/core/Exceptions.h"
#include "platform/data/DataSetModel.h"
#include "support/Support.h"

#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QProcess>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace brisel;

namespace {

QList<QVariantList> rows(server::ServerDatabase &db, const QString &sql, const QVariantList &values = {})
{
    QList<QVariantList> out;
    QSqlDatabase c = db.openConnection();
    {
        QSqlQuery q(c);
        server::runStatement(q, sql, values);
        while (q.next()) {
            QVariantList row;
            for (int i = 0; i < q.record().count(); ++i)
                row << q.value(i);
            out << row;
        }
    }
    server::ServerDatabase::closeConnection(c);
    return out;
}

TEST(Demo, ScreenshotOnAFreshDataFolder)
{
    QTemporaryDir dir;
    const QString shot = dir.filePath(QStringLiteral("pantalla.png"));
    QProcess demo;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
    demo.setProcessEnvironment(env);
    demo.start(QStringLiteral(BRISEL_DEMO_PROGRAM),
               {QStringLiteral("--screenshot"), shot, QStringLiteral("--data-dir"), dir.filePath(QStringLiteral("datos"))});
    ASSERT_TRUE(demo.waitForStarted(30000));
    const bool finished = demo.waitForFinished(180000);
    if (!finished)
        demo.kill();
    ASSERT_TRUE(finished) << "the demo did not finish";
    EXPECT_EQ(demo.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(demo.exitCode(), 0) << demo.readAllStandardError().toStdString();
    ASSERT_GT(QFileInfo(shot).size(), 0);
    const QImage image(shot);
    EXPECT_FALSE(image.isNull());
    EXPECT_GE(image.width(), 600);
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("datos/brisel-demo.db"))));
}

class DemoScreenTest : public ::testing::Test {
protected:
    void SetUp() override { db = demo::openDemoDatabase(dir.filePath(QStringLiteral("datos"))); }
    void TearDown() override { server::unregisterEmbeddedServer(); }

    test::FormatSettingsGuard format;
    test::TempProductFolder folders;
    test::ScriptedDialogs dialogs;
    QTemporaryDir dir;
    std::shared_ptr<server::ServerDatabase> db;
};

TEST_F(DemoScreenTest, OpensTheCompanysEmployees)
{
    EXPECT_EQ(rows(*db, QStringLiteral("SELECT COUNT(*) FROM BI_EMPLE")).value(0).value(0).toInt(), 300);
    EXPECT_EQ(rows(*db, QStringLiteral("SELECT COUNT(*) FROM GN_EMPRE")).value(0).value(0).toInt(), 3);
    // a second opening adds nothing
    db = demo::openDemoDatabase(dir.filePath(QStringLiteral("datos")));
    EXPECT_EQ(rows(*db, QStringLiteral("SELECT COUNT(*) FROM BI_EMPLE")).value(0).value(0).toInt(), 300);

    DemoScreen screen;
    screen.start(demo::demoUser(), demo::demoPassword());
    EXPECT_EQ(screen.dataSet()->recordCount(), 240);
    EXPECT_EQ(screen.grid()->model()->rowCount(), 240);
    EXPECT_EQ(screen.grid()->currentIndex().row(), 0);

    DemoScreen refused;
    try {
        refused.start(demo::demoUser(), QStringLiteral("otra clave"));
        ADD_FAILURE() << "logged in with a wrong password";
    } catch (const Exception &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Error al iniciar sesión: Usuario o clave no válidos."));
    }
}

TEST_F(DemoScreenTest, EditThroughTheGridWritesTheRowAndItsAuditRow)
{
    DemoScreen screen;
    screen.start(demo::demoUser(), demo::demoPassword());
    screen.show();
    TBriselDBgrid *grid = screen.grid();
    const int column = grid->dataSetModel()->columnOf(screen.dataSet()->fieldByName(QStringLiteral("NOM_EMPL")));
    ASSERT_GE(column, 0);
    const QModelIndex cell = grid->model()->index(4, column);
    grid->setCurrentIndex(cell);
    const double code = screen.dataSet()->fieldByName(QStringLiteral("COD_EMPL"))->asFloat();
    const QString before = screen.dataSet()->fieldByName(QStringLiteral("NOM_EMPL"))->asString();

    // type into the cell and press Enter, then post with the navigator
    grid->edit(cell);
    auto *editor = qobject_cast<QLineEdit *>(grid->indexWidget(cell));
    ASSERT_NE(editor, nullptr);
    editor->setText(QStringLiteral("NOMBRE CORREGIDO"));
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents(); // the view commits an Enter from the event loop
    ASSERT_EQ(screen.dataSet()->state(), DataSetState::Edit);
    ASSERT_TRUE(screen.navigator()->Buttons(nbPost)->isEnabled());
    screen.navigator()->Buttons(nbPost)->click();
    EXPECT_TRUE(dialogs.shown.isEmpty()) << dialogs.texts().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(screen.dataSet()->state(), DataSetState::Browse);

    const auto stored = rows(*db, QStringLiteral("SELECT NOM_EMPL FROM BI_EMPLE WHERE COD_EMPR = 1 AND COD_EMPL = ?"), {code});
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored.first().first().toString(), QStringLiteral("NOMBRE CORREGIDO"));

    const auto audit = rows(*db, QStringLiteral("SELECT LOG_TIPO, LOG_USUA, LOG_TABL, LOG_REGI, COD_EMPL FROM GN_LOGBO"));
    ASSERT_EQ(audit.size(), 1);
    EXPECT_EQ(audit.first().at(0).toString(), QStringLiteral("E"));
    EXPECT_EQ(audit.first().at(1).toString(), QStringLiteral("DEMO"));
    EXPECT_EQ(audit.first().at(2).toString(), QStringLiteral("BI_EMPLE"));
    const QString text = audit.first().at(3).toString();
    EXPECT_TRUE(text.contains(QStringLiteral("NOMBRE CORREGIDO"))) << text.toStdString();
    EXPECT_TRUE(text.contains(before)) << text.toStdString();
    EXPECT_EQ(audit.first().at(4).toDouble(), code);
}

} // namespace
