// The about box, in the ancestors' copy and in the components package's copy.
#include "ancestors/framework/dialogs/FrmAcerca.h"
#include "platform/core/FormatSettings.h"
#include "support/Support.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

#include <memory>

namespace {

// A missing label gives a "<missing name>" text instead of a null dereference, so the failing
// EXPECT_EQ shows which label was absent.
QString labelText(const QWidget &box, const char *name)
{
    const auto *l = box.findChild<QLabel *>(QString::fromLatin1(name));
    return l ? l->text() : QStringLiteral("<missing %1>").arg(QLatin1String(name));
}

class AcercaTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Replaces the machine reading with fixed numbers so the memory and disk texts can be
        // compared exactly. TearDown hands an empty source back.
        Gn_acerc::setMachineStatusSource([] {
            Gn_acerc::MachineStatus st;
            st.totalPhysicalBytes = quint64(16) << 30;   // 16,777,216 KB
            st.memoryLoad = 45;
            st.freeDiskBytes = 123456789012ULL;           // 117,737.7 MB
            return st;
        });
    }
    void TearDown() override { Gn_acerc::setMachineStatusSource({}); }

    // Held as a fixture member, so it lives through the separator changes MemoryAndDiskTexts
    // makes.
    brisel::test::FormatSettingsGuard m_settings;
};

} // namespace

TEST_F(AcercaTest, TitleAndProgramCodeInBothCopies)
{
    struct Case { QString title, code, caption, ancestorsFile, runtimeFile; };
    // The caption is the trimmed last part after " - " (e.g. "Personal - Hojas - Vida " gives
    // "Vida"). The file label shows the code as given in the ancestors' copy and lower-cased in
    // the runtime copy.
    const Case cases[] = {
        {QStringLiteral("Nómina - Contratos"), QStringLiteral("NmContra"), QStringLiteral("Contratos"), QStringLiteral("NmContra"), QStringLiteral("nmcontra")},
        {QStringLiteral("  Tablas Generales  "), QStringLiteral("GN001"), QStringLiteral("Tablas Generales"), QStringLiteral("GN001"), QStringLiteral("gn001")},
        {QStringLiteral("Personal - Hojas - Vida "), QStringLiteral("BI002"), QStringLiteral("Vida"), QStringLiteral("BI002"), QStringLiteral("bi002")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(qPrintable(c.title));
        TFrmGnAcerc ancestors;
        Gn_acerc::TFrmGnAcerc runtime;
        // The static_cast gives the braced list one element type, so the same checks run on both
        // copies through the base class.
        for (Gn_acerc::TFrmGnAcerc *box : {static_cast<Gn_acerc::TFrmGnAcerc *>(&ancestors), &runtime}) {
            box->PGn_Acercade(c.title, c.code, QStringLiteral("01/02/2024"), QStringLiteral("5.0.1"),
                              QStringLiteral("03/04/2024"), QStringLiteral("6.2"));
            box->show();
            EXPECT_EQ(labelText(*box, "LblCaption"), c.caption);
            EXPECT_EQ(labelText(*box, "LblFechaCliente"), QStringLiteral("01/02/2024"));
            EXPECT_EQ(labelText(*box, "nVersionCliente"), QStringLiteral("5.0.1"));
            EXPECT_EQ(labelText(*box, "LblFechaServidor"), QStringLiteral("03/04/2024"));
            EXPECT_EQ(labelText(*box, "nVersionServidor"), QStringLiteral("6.2"));
            box->close();
        }
        EXPECT_EQ(labelText(ancestors, "lblArchivo"), c.ancestorsFile);
        EXPECT_EQ(labelText(runtime, "lblArchivo"), c.runtimeFile);
    }
}

// With no program code the file label falls back to the running executable's lower-cased path. The
// caption stays empty even though a title is passed.
TEST_F(AcercaTest, WithoutAProgramCodeShowsTheRunningProgram)
{
    TFrmGnAcerc box;
    box.PGn_Acercade(QStringLiteral("Nómina - Contratos"), QString(), {}, {}, {}, {});
    box.show();
    EXPECT_EQ(labelText(box, "lblArchivo"), QCoreApplication::applicationFilePath().toLower());
    EXPECT_EQ(labelText(box, "LblCaption"), QString()); // left as it was
}

TEST_F(AcercaTest, MemoryAndDiskTexts)
{
    struct Case { QChar thousands; QString total, free; };
    // The free space is 117,737.7 MB rounded to whole megabytes, so it shows 117,738. Both texts
    // take their separators from formatSettings.
    const Case cases[] = {
        {QLatin1Char(','), QStringLiteral("16,777,216 KB"), QStringLiteral("117,738 MB libres")},
        {QLatin1Char('.'), QStringLiteral("16.777.216 KB"), QStringLiteral("117.738 MB libres")},
    };
    for (const Case &c : cases) {
        brisel::formatSettings().thousandSeparator = c.thousands;
        // The decimal separator is always set opposite to the thousands one, so the two never
        // coincide.
        brisel::formatSettings().decimalSeparator = c.thousands == QLatin1Char(',') ? QLatin1Char('.') : QLatin1Char(',');
        Gn_acerc::TFrmGnAcerc box;
        box.show();
        EXPECT_EQ(labelText(box, "LblMemoriaTotal"), c.total);
        EXPECT_EQ(labelText(box, "LblMemoriaUsada"), QStringLiteral("45 %"));
        EXPECT_EQ(labelText(box, "lblLibre"), c.free);
        box.close();
    }

    // The machine's own readings make sense.
    const Gn_acerc::MachineStatus st = Gn_acerc::readMachineStatus();
    // Unlike the texts above, these checks hold for any machine, so they test only ranges.
    EXPECT_GT(st.totalPhysicalBytes, 0u);
    EXPECT_GE(st.memoryLoad, 0);
    EXPECT_LE(st.memoryLoad, 100);
}

TEST_F(AcercaTest, FormAndCloseButton)
{
    TFrmGnAcerc box;
    EXPECT_EQ(box.windowTitle(), QStringLiteral("Acerca de BRISEL HCM"));
    EXPECT_EQ(box.size(), QSize(357, 424));
    QStringList captions;
    // Only labels without an object name are collected, so the fixed captions are kept apart from
    // the value labels that the other tests find by name.
    for (const QLabel *l : box.findChildren<QLabel *>())
        if (l->objectName().isEmpty())
            captions << l->text();
    for (const char *c : {"Título:", "Nombre del Archivo:", "Fecha Archivo Cliente:", "Fecha Archivo Servidor:",
                          "Versión Cliente:", "Versión Servidor:", "Memoria:", "Memoria Sistema", "Memoria Usada", "Libre:"})
        EXPECT_TRUE(captions.contains(QString::fromUtf8(c))) << c;

    auto *ok = box.findChild<QPushButton *>(QStringLiteral("OkButton"));
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->text(), QStringLiteral("&Cerrar"));
    box.show();
    ASSERT_TRUE(box.isVisible());
    // The close button hides the box; the visibility check before the click shows the change comes
    // from the click.
    ok->click();
    EXPECT_FALSE(box.isVisible());
}
