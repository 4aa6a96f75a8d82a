// A program that returns from main() with the embedded server still registered, a session open and its
// database (or its server object) in a static ends by itself, with its own code: its threads and
// connections end with the application, before the statics are destroyed.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

TEST(EmbeddedServerExit, ReturnFromMainWithEverythingLeftBehind)
{
    const QString child = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("embedded_exit_child"));
    ASSERT_TRUE(QFile::exists(child)) << child.toStdString();
    const struct {
        const char *shape;
        QStringList args;
        const char *login; ///< the log-in's status as the child prints it
    } shapes[] = {
        {"database file in a static", {}, "0"},
        {"server object in a static too", {QStringLiteral("static-server")}, "0"},
        {"refused log-in", {QStringLiteral("wrong")}, "1"},
        {"in-memory database", {QStringLiteral("memory"), QStringLiteral("static-server")}, "0"},
    };
    for (const auto &s : shapes) {
        SCOPED_TRACE(s.shape);
        for (int run = 0; run < 5; ++run) {
            QProcess p;
            p.start(child, s.args);
            ASSERT_TRUE(p.waitForStarted());
            // A generous bound for a loaded machine: a hang at exit never ends at all.
            const bool ended = p.waitForFinished(60000);
            if (!ended) {
                p.kill();
                p.waitForFinished();
            }
            ASSERT_TRUE(ended) << "run " << run << ": still running";
            EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << "run " << run << ": " << p.readAllStandardError().toStdString();
            EXPECT_EQ(p.exitCode(), 0) << "run " << run;
            EXPECT_EQ(p.readAllStandardOutput().trimmed(), QByteArray(s.login)) << "run " << run;
        }
    }
}
