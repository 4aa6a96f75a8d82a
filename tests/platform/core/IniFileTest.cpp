#include "platform/core/Exceptions.h"
#include "platform/core/IniFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace brisel;

class IniFileTest : public ::testing::Test {
protected:
    QString path(const char *name = "test.ini") const { return dir.filePath(QString::fromUtf8(name)); }
    void write(const QByteArray &bytes, const char *name = "test.ini") const
    {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QByteArray read(const char *name = "test.ini") const
    {
        QFile f(path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QTemporaryDir dir;
};

TEST_F(IniFileTest, SectionsAndKeysIgnoreCaseAndTheFirstMatchWins)
{
    write("; textos del sistema\n"
          "[General]\n"
          "  Path =  C:\\Brisel\\Datos  \n"
          "path=second\n"
          "Quoted=\"  spaced  \"\n"
          "Empty=\n"
          "Count=12\n"
          "Hex=$1F\n"
          "Flag=1\n"
          ";Commented=yes\n"
          "[Otra]\n"
          "Valor=x\n");
    IniFile ini(path());
    EXPECT_EQ(ini.readString("GENERAL", "PATH"), "C:\\Brisel\\Datos");
    EXPECT_EQ(ini.readString("general", "quoted"), "  spaced  ");
    EXPECT_EQ(ini.readString("General", "Empty", "def"), "");
    EXPECT_EQ(ini.readString("General", "Missing", "def"), "def");
    EXPECT_EQ(ini.readString("General", "Commented", "def"), "def");
    EXPECT_EQ(ini.readString("Nada", "Path", "def"), "def");
    EXPECT_EQ(ini.readInteger("general", "count"), 12);
    EXPECT_EQ(ini.readInteger("general", "hex"), 31);
    EXPECT_EQ(ini.readInteger("general", "path", -1), -1);
    EXPECT_TRUE(ini.readBool("general", "flag"));
    EXPECT_TRUE(ini.sectionExists("oTrA"));
    EXPECT_TRUE(ini.valueExists("OTRA", "VALOR"));
    EXPECT_FALSE(ini.valueExists("Otra", "Path"));
    EXPECT_EQ(ini.sections(), (QStringList{"General", "Otra"}));
    EXPECT_EQ(ini.keys("general"), (QStringList{"Path", "path", "Quoted", "Empty", "Count", "Hex", "Flag"}));
    EXPECT_EQ(ini.sectionValues("otra"), QStringList{"Valor=x"});
}

TEST_F(IniFileTest, WritingKeepsFileOrderAndComments)
{
    write("; cabecera\r\n"
          "[Uno]\r\n"
          "A=1\r\n"
          "; nota de B\r\n"
          "B=2\r\n"
          "\r\n"
          "[Dos]\r\n"
          "C=3\r\n");
    IniFile ini(path());
    ini.writeString("UNO", "b", "20");    // in place, spelled as the file spells it
    ini.writeString("uno", "Nueva", "x"); // at the end of its section, before the blank line
    ini.writeString("Tres", "D", "4");    // new section at the end of the file
    ini.writeInteger("Dos", "E", -5);
    ini.writeBool("Dos", "F", true);
    EXPECT_EQ(read(), QByteArray("; cabecera\r\n"
                                 "[Uno]\r\n"
                                 "A=1\r\n"
                                 "; nota de B\r\n"
                                 "B=20\r\n"
                                 "Nueva=x\r\n"
                                 "\r\n"
                                 "[Dos]\r\n"
                                 "C=3\r\n"
                                 "E=-5\r\n"
                                 "F=1\r\n"
                                 "[Tres]\r\n"
                                 "D=4\r\n"));

    ini.deleteKey("uno", "A");
    ini.eraseSection("DOS");
    EXPECT_EQ(read(), QByteArray("; cabecera\r\n"
                                 "[Uno]\r\n"
                                 "; nota de B\r\n"
                                 "B=20\r\n"
                                 "Nueva=x\r\n"
                                 "\r\n"
                                 "[Tres]\r\n"
                                 "D=4\r\n"));
}

TEST_F(IniFileTest, Cp1252FileIsReadAndWrittenBackInCp1252)
{
    write("[Textos]\r\nTitulo=Se\xF1or \x80 \x93" "a\x94\r\n");
    IniFile ini(path());
    EXPECT_EQ(ini.readString("textos", "titulo"), QString::fromUtf8("Señor € “a”"));

    ini.writeString("Textos", QString::fromUtf8("Año"), QString::fromUtf8("Niño €"));
    EXPECT_EQ(read(), QByteArray("[Textos]\r\nTitulo=Se\xF1or \x80 \x93" "a\x94\r\nA\xF1o=Ni\xF1o \x80\r\n"));
    EXPECT_EQ(IniFile(path()).readString("TEXTOS", QString::fromUtf8("AÑO")), QString::fromUtf8("Niño €"));
}

TEST_F(IniFileTest, Cp1252FileRefusesWhatItsEncodingCannotHold)
{
    const QByteArray original("[Textos]\r\nTitulo=Se\xF1or \x80\r\n");
    struct Case {
        const char *what;
        QString section, key, value;
    };
    const Case cases[] = {
        {"Greek value", QStringLiteral("Textos"), QStringLiteral("Titulo"), QString::fromUtf8("Ωmega")},
        {"emoji value", QStringLiteral("Textos"), QStringLiteral("Nueva"), QString::fromUtf8("ok \xF0\x9F\x98\x80")},
        {"CJK key", QStringLiteral("Textos"), QString::fromUtf8("名前"), QStringLiteral("x")},
        {"Cyrillic section", QString::fromUtf8("Тексты"), QStringLiteral("Clave"), QStringLiteral("x")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        write(original);
        IniFile ini(path());
        try {
            ini.writeString(c.section, c.key, c.value);
            ADD_FAILURE() << "the write must be refused";
        } catch (const IOError &e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("\"%1\"").arg(c.key))) << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(u"cp1252")) << e.message().toStdString();
        }
        EXPECT_EQ(read(), original);
    }
    // Everything cp1252 has is written as before.
    IniFile ini(path());
    ini.writeString("Textos", "Titulo", QString::fromUtf8("Œuvre ‰ ™ ÿ"));
    EXPECT_EQ(read(), QByteArray("[Textos]\r\nTitulo=\x8Cuvre \x89 \x99 \xFF\r\n"));
}

TEST_F(IniFileTest, Utf8FilesStayUtf8AndNewFilesAreUtf8)
{
    write("\xEF\xBB\xBF[Textos]\nTitulo=Se\xC3\xB1or\n", "bom.ini");
    IniFile bom(path("bom.ini"));
    EXPECT_EQ(bom.readString("Textos", "Titulo"), QString::fromUtf8("Señor"));
    bom.writeString("Textos", "Otro", QString::fromUtf8("ñ"));
    EXPECT_EQ(read("bom.ini"), QByteArray("\xEF\xBB\xBF[Textos]\nTitulo=Se\xC3\xB1or\nOtro=\xC3\xB1\n"));

    IniFile fresh(path("new.ini"));
    fresh.writeString("Nueva", "Clave", QString::fromUtf8("Señor = 1"));
    EXPECT_EQ(read("new.ini"), QByteArray("[Nueva]\nClave=Se\xC3\xB1or = 1\n"));
    EXPECT_EQ(IniFile(path("new.ini")).readString("nueva", "clave"), QString::fromUtf8("Señor = 1"));
}

TEST_F(IniFileTest, SeesChangesMadeByAnotherWriter)
{
    IniFile reader(path());
    EXPECT_EQ(reader.readString("S", "K", "none"), "none");
    IniFile(path()).writeString("S", "K", "v");
    EXPECT_EQ(reader.readString("s", "k"), "v");
}

TEST_F(IniFileTest, RefusesEntriesThatWouldAddOtherLines)
{
    write("[S]\nK=1\n");
    IniFile ini(path());
    EXPECT_THROW(ini.writeString("S", "K", "1\n[Otra]\nX=2"), IOError);
    EXPECT_THROW(ini.writeString("S]\n[T", "K", "1"), IOError);
    EXPECT_THROW(ini.writeString("S", "K=2", "1"), IOError);
    EXPECT_THROW(ini.writeString("S", "", "1"), IOError);
    EXPECT_EQ(read(), QByteArray("[S]\nK=1\n"));
}

TEST_F(IniFileTest, WriteFailureRaisesIOError)
{
    IniFile ini(dir.filePath("missing-folder/test.ini"));
    EXPECT_THROW(ini.writeString("S", "K", "v"), IOError);
    EXPECT_EQ(ini.readString("S", "K", "def"), "def");
}
