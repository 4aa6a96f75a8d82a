#include "platform/core/IniFile.h"
#include "platform/core/RegistryStore.h"
#include "support/Support.h"

#include <QCoreApplication>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <gtest/gtest.h>
#include <cstdio>

using namespace brisel;

TEST(RegistryStore, ValuesUnderTheProductBranch)
{
    test::TempProductFolder folder;
    RegistryStore &reg = RegistryStore::currentUser();
    EXPECT_FALSE(reg.keyExists(kProductKey));
    EXPECT_FALSE(reg.readString(kProductKey, "Servidor").has_value());

    reg.writeString("\\SOFTWARE\\BRISEL", "Servidor", "app01");
    reg.writeString(kProductKey, "Espacios", "  dos  ");
    reg.writeString(kProductKey, "Comillas", "\"x\"");
    EXPECT_TRUE(reg.keyExists("software\\brisel"));
    EXPECT_EQ(reg.readString("Software\\Brisel", "SERVIDOR").value_or("?"), "app01");
    EXPECT_EQ(reg.readString(kProductKey, "Espacios").value_or("?"), "  dos  ");
    EXPECT_EQ(reg.readString(kProductKey, "Comillas").value_or("?"), "\"x\"");
    EXPECT_EQ(reg.valueNames(kProductKey), (QStringList{"Servidor", "Espacios", "Comillas"}));

    reg.deleteValue(kProductKey, "servidor");
    EXPECT_FALSE(reg.readString(kProductKey, "Servidor").has_value());
}

TEST(RegistryStore, ReadsAFileWrittenByAnotherProgram)
{
    test::TempProductFolder folder;
    QFile f(RegistryStore::storeFile());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[SOFTWARE\\BRISEL]\r\nIdioma=ES\r\n[Brisel_Lanzador]\r\nParametros=EMP=1;USU=ana\r\n");
    f.close();
    EXPECT_EQ(RegistryStore::currentUser().readString(kProductKey, "idioma").value_or("?"), "ES");
    EXPECT_EQ(RegistryStore::currentUser().readString("brisel_lanzador", "Parametros").value_or("?"), "EMP=1;USU=ana");
}

TEST(RegistryStore, ReadAndClearHandsAOneShotValueOutOnce)
{
    test::TempProductFolder folder;
    RegistryStore &reg = RegistryStore::currentUser();
    EXPECT_FALSE(reg.readAndClear("Lanzador", "Token").has_value());

    reg.writeString("Lanzador", "Token", "abc123");
    EXPECT_EQ(reg.readAndClear("Lanzador", "Token").value_or("?"), "abc123");
    EXPECT_EQ(reg.readAndClear("lanzador", "token").value_or("?"), "");
    EXPECT_EQ(reg.readString("Lanzador", "Token").value_or("?"), "");
    EXPECT_EQ(reg.readAndClear("Lanzador", "Otro").value_or("?"), "");
}

// Run by the test below in a child process: takes the one-shot value and prints what it got.
TEST(RegistryStore, ChildTakesTheToken)
{
    const QString store = qEnvironmentVariable("BRISEL_TEST_REGISTRY_CHILD");
    if (store.isEmpty())
        GTEST_SKIP() << "only run as a child process";
    RegistryStore::setStoreFile(store);
    std::printf("READY\n");
    std::fflush(stdout);
    const QString got = RegistryStore::currentUser().readAndClear("Lanzador", "Token").value_or(QString());
    std::printf("TAKEN[%s]\n", qPrintable(got));
    std::fflush(stdout);
}

TEST(RegistryStore, ReadAndClearWaitsForAnotherProgramHoldingTheLock)
{
    test::TempProductFolder folder;
    RegistryStore::currentUser().writeString("Lanzador", "Token", "t1");

    // Another program of the suite holds the store's lock while it rewrites the value.
    QLockFile other(RegistryStore::storeFile() + ".lock");
    ASSERT_TRUE(other.tryLock(1000));
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("BRISEL_TEST_REGISTRY_CHILD", RegistryStore::storeFile());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=RegistryStore.ChildTakesTheToken"});
    QByteArray out;
    while (!out.contains("READY") && child.waitForReadyRead(30000))
        out += child.readAllStandardOutput();
    ASSERT_TRUE(out.contains("READY"));
    EXPECT_FALSE(child.waitForFinished(500)); // waiting for the lock
    IniFile(RegistryStore::storeFile()).writeString("Lanzador", "Token", "t2");
    other.unlock();

    ASSERT_TRUE(child.waitForFinished(30000));
    out += child.readAllStandardOutput();
    EXPECT_TRUE(out.contains("TAKEN[t2]")) << out.constData();
    EXPECT_EQ(RegistryStore::currentUser().readString("Lanzador", "Token").value_or("?"), "");
}
