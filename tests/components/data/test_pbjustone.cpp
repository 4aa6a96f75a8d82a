// The single-instance rule with real processes: at most two instances of an application run; a third
// asks the first to come forward and ends. Every wait is bounded.
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

#ifndef BRISEL_JUSTONE_CHILD
#error "BRISEL_JUSTONE_CHILD must give the path of the child program"
#endif

namespace {

constexpr int kStartMs = 15000;

class JustOneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_runtime.isValid());
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path()); // our own lock files only
        m_env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    }

    void TearDown() override
    {
        for (auto &p : m_children) {
            p->closeWriteChannel();
            if (!p->waitForFinished(5000)) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
    }

    QProcess *start(const QString &title)
    {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(m_env);
        p->start(QStringLiteral(BRISEL_JUSTONE_CHILD), {title});
        EXPECT_TRUE(p->waitForStarted(kStartMs));
        m_children.push_back(std::move(p));
        return m_children.back().get();
    }

    // Waits until the child has printed `line`, or has ended, or the time is up.
    bool waitForLine(QProcess *p, const QByteArray &line, int ms = kStartMs)
    {
        QDeadlineTimer deadline(ms);
        QByteArray &seen = output(p);
        while (!seen.contains(line + '\n')) {
            if (p->state() == QProcess::NotRunning || deadline.hasExpired())
                return false;
            p->waitForReadyRead(int(qMin<qint64>(deadline.remainingTime(), 200)));
            seen += p->readAllStandardOutput();
        }
        return true;
    }

    // What a child printed so far (its processes live until the end of the test, so the key is unique).
    QByteArray &output(QProcess *p) { return m_output[p]; }

    QProcess *startRunning(const QString &title)
    {
        QProcess *p = start(title);
        EXPECT_TRUE(waitForLine(p, "RUNNING")) << qPrintable(title) << " did not start";
        return p;
    }

    QTemporaryDir m_runtime;
    QProcessEnvironment m_env;
    std::vector<std::unique_ptr<QProcess>> m_children;
    std::map<QProcess *, QByteArray> m_output;
};

} // namespace

TEST_F(JustOneTest, ThirdInstanceBringsTheFirstForwardAndEnds)
{
    QProcess *first = startRunning(QStringLiteral("Nómina"));
    QProcess *second = startRunning(QStringLiteral("Nómina"));

    QProcess *third = start(QStringLiteral("Nómina"));
    ASSERT_TRUE(third->waitForFinished(kStartMs));
    EXPECT_EQ(third->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(third->exitCode(), 0);
    EXPECT_FALSE(third->readAllStandardOutput().contains("RUNNING"));

    EXPECT_TRUE(waitForLine(first, "RAISED", 5000));
    waitForLine(second, "RAISED", 300);
    EXPECT_FALSE(output(second).contains("RAISED"));

    // Another application's title is not counted.
    QProcess *other = startRunning(QStringLiteral("Personal"));
    EXPECT_EQ(other->state(), QProcess::Running);
}

TEST_F(JustOneTest, PlacesComeFreeWhenAnInstanceEndsOrDies)
{
    QProcess *first = startRunning(QStringLiteral("Tablas"));
    QProcess *second = startRunning(QStringLiteral("Tablas"));

    // An orderly end frees its place.
    first->closeWriteChannel();
    ASSERT_TRUE(first->waitForFinished(kStartMs));
    QProcess *third = startRunning(QStringLiteral("Tablas"));
    EXPECT_EQ(third->state(), QProcess::Running);

    // So does a crash: a lock left by a killed instance is stale.
    second->kill();
    ASSERT_TRUE(second->waitForFinished(kStartMs));
    QProcess *fourth = startRunning(QStringLiteral("Tablas"));
    EXPECT_EQ(fourth->state(), QProcess::Running);

    // Two are running again, so the next one ends.
    QProcess *fifth = start(QStringLiteral("Tablas"));
    ASSERT_TRUE(fifth->waitForFinished(kStartMs));
    EXPECT_FALSE(fifth->readAllStandardOutput().contains("RUNNING"));
}

TEST_F(JustOneTest, ARuntimeFolderTooLongForASocketStillBringsTheFirstForward)
{
    // Socket paths hold 107 bytes: this folder alone is longer.
    QString longFolder = m_runtime.path();
    while (longFolder.size() < 140)
        longFolder += QStringLiteral("/carpeta-de-ejecucion-muy-larga");
    ASSERT_TRUE(QDir().mkpath(longFolder));
    for (QString f = longFolder; f.size() > m_runtime.path().size(); f = QFileInfo(f).path())
        QFile::setPermissions(f, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    m_env.insert(QStringLiteral("XDG_RUNTIME_DIR"), longFolder);

    QProcess *first = startRunning(QStringLiteral("Vacaciones"));
    startRunning(QStringLiteral("Vacaciones"));
    QProcess *third = start(QStringLiteral("Vacaciones"));
    ASSERT_TRUE(third->waitForFinished(kStartMs));
    EXPECT_FALSE(third->readAllStandardOutput().contains("RUNNING"));
    EXPECT_TRUE(waitForLine(first, "RAISED", 5000));
    // The instance says where it listens instead.
    EXPECT_TRUE(first->readAllStandardError().contains("nombre abstracto"));
}
