// A screen's actions while an export walks its dataset: the wait window is application-modal and
// stays up on Escape, and the screen's export buttons and navigator, pressed again mid-walk, are
// refused with a message, so the first file still gets every record in order.
#include "components/controls/BAccessExport.h"
#include "components/controls/BNavegador.h"
#include "components/controls/FrmEspera.h"
#include "components/controls/ScExcelExport.h"
#include "platform/core/ApplicationException.h"
#include "platform/core/LongWork.h"
#include "platform/core/Shell.h"
#include "platform/data/ClientDataSet.h"
#include "platform/data/DataSource.h"
#include "platform/office/WorkbookWriter.h"
#include "support/Support.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace brisel;
using brisel::test::FormatSettingsGuard;
using brisel::test::ScriptedDialogs;

namespace {

// The program flag decides what hasProgramFor answers. The test sets it to true for the typed
// workbook route and to false for the text route, which first shows a file chooser.
class ProgramShell : public ShellService {
public:
    bool program = true;
    bool openDocument(const QString &) override { return true; }
    bool startProgram(const QString &, const QStringList &, const QString &) override { return false; }
    bool hasProgramFor(const QString &) override { return program; }
};

// Keeps the first column of every row it is given; runs `midway` once, at the fifth block.
class WatchingWriter : public office::WorkbookWriter {
public:
    // The writer keeps references to the test's list and callback, so both must outlive it. The
    // test declares both before the loop.
    WatchingWriter(QList<QVariant> &firstColumn, std::function<void()> &midway) : m_rows(firstColumn), m_midway(midway) {}
    void addSheet(const QString &) override {}
    int numberFormat(const QString &) override { return 0; }
    void setColumnWidth(int, double) override {}
    void writeBlock(int, int, const office::CellBlock &b) override
    {
        for (int r = 0; r < b.rows(); ++r)
            m_rows << b.at(r, 0).value;
        // Blocks are counted from 1. On the fifth, std::exchange empties midway before calling it,
        // so the callback runs once even though writing goes on.
        if (++m_blocks == 5 && m_midway)
            std::exchange(m_midway, {})();
    }
    void close() override {}

private:
    QList<QVariant> &m_rows;
    std::function<void()> &m_midway;
    int m_blocks = 0;
};

// A screen with its own export buttons and navigator over one dataset of employees.
struct Screen : QWidget {
    ClientDataSet ds;
    DataSource source;
    // The navigator, the buttons and both exporters all take the screen as their parent.
    THabBNavegador nav{this};
    QToolButton excel{this}, access{this};
    TscExcelExport excelExport{this};
    TBAccessExport accessExport{this};
    QString accessFile;

    explicit Screen(int records)
    {
        ds.setObjectName("QryEmpleadosDeLaEmpresaConNombreLargo");
        ds.fieldDefs().add("COD_EMPL", FieldType::Integer);
        ds.fieldDefs().add("NOM_EMPL", FieldType::String, 60);
        ds.createDataSet();
        for (int i = 1; i <= records; ++i)
            ds.appendRecord({i, QStringLiteral("MARÍA DE LOS ÁNGELES FERNÁNDEZ DE CÓRDOBA Y MONTALBÁN %1").arg(i)});
        ds.first();
        source.setDataSet(&ds);
        nav.setDataSource(&source);
        excelExport.setDataset(&ds);
        excelExport.setCampos({"COD_EMPL", "NOM_EMPL"});
        accessExport.setDataset(&ds);
        accessExport.setCampos({"COD_EMPL", "NOM_EMPL"});
        auto *layout = new QVBoxLayout(this);
        layout->addWidget(&nav);
        layout->addWidget(&excel);
        layout->addWidget(&access);
        // Each click handler goes through guardedSlot. A refused click is expected to show the
        // busy message as a dialog, which the test counts.
        connect(&excel, &QToolButton::clicked, this, guardedSlot([this] { excelExport.ExportDataSet(ds.recordCount(), "US$"); }));
        connect(&access, &QToolButton::clicked, this, guardedSlot([this] { accessExport.exportTo(accessFile); }));
    }
};

} // namespace

TEST(ExportWhileBusy, TheScreenIsRefusedUntilTheFirstExportEnds)
{
    FormatSettingsGuard settings;
    test::TempProductFolder product;
    auto shell = std::make_shared<ProgramShell>();
    // The old shell is kept so it can be put back at the end.
    const auto previousShell = setShellService(shell);
    QList<QVariant> written;
    std::function<void()> midway;
    // Every workbook the exporter opens goes to a WatchingWriter over the same list and callback.
    TscExcelExport::setWriterFactory([&](const QString &) { return std::make_unique<WatchingWriter>(written, midway); });
    QTemporaryDir dir;
    // The refusal text is counted among the dialog texts below.
    const QString busy = longWorkRunningMessage();
    // With this many records, the fifth block is written while the walk still has records left.
    constexpr int kRecords = 2000;

    for (const bool typed : {true, false}) {
        SCOPED_TRACE(typed ? "typed workbook" : "text workbook");
        shell->program = typed;
        Screen screen(kRecords);
        // Each pass gets its own file for the Access button, so the check that it is missing is
        // not fooled by the other pass.
        screen.accessFile = dir.filePath(typed ? "segunda-t.sqlite" : "segunda-x.sqlite");
        screen.show();
        ScriptedDialogs dialogs;
        if (!typed) {
            dialogs.modalHandlers.push_back([&](QDialog *d) {
                qobject_cast<QFileDialog *>(d)->selectFile(dir.filePath("primera.xlsx"));
                return int(QDialog::Accepted);
            });
        }
        written.clear();
        bool checked = false;
        // This runs inside the first export's walk. It checks that the wait window is the modal
        // widget and stays up on Escape. It then presses each export button and two navigator
        // buttons once.
        midway = [&] {
            checked = true;
            ASSERT_NE(FrmEspera, nullptr);
            EXPECT_EQ(FrmEspera->windowModality(), Qt::ApplicationModal);
            EXPECT_EQ(QApplication::activeModalWidget(), FrmEspera);
            QTest::keyClick(FrmEspera, Qt::Key_Escape);
            EXPECT_TRUE(FrmEspera->isVisible());
            const int before = screen.ds.recNo();
            QTest::mouseClick(&screen.excel, Qt::LeftButton);
            QTest::mouseClick(&screen.access, Qt::LeftButton);
            // Last is enabled, so a refusal cannot come from a disabled button.
            ASSERT_TRUE(screen.nav.Buttons(nbLast)->isEnabled());
            QTest::mouseClick(screen.nav.Buttons(nbLast), Qt::LeftButton);
            QTest::mouseClick(screen.nav.Buttons(nbNext), Qt::LeftButton);
            // The dataset did not move, so the refused navigator presses left the walk's cursor
            // alone.
            EXPECT_EQ(screen.ds.recNo(), before);
        };
        QTest::mouseClick(&screen.excel, Qt::LeftButton);
        EXPECT_TRUE(checked);
        EXPECT_FALSE(longWorkRunning());
        EXPECT_EQ(FrmEspera, nullptr);
        // Four refusals, one for each of the four clicks inside midway.
        EXPECT_EQ(dialogs.texts().count(busy), 4) << dialogs.texts().join(" | ").toStdString();
        // The Access click inside midway wrote no file.
        EXPECT_FALSE(QFile::exists(screen.accessFile));

        // Every record, once and in order, after the title rows.
        const int titles = typed ? 1 : 2;
        ASSERT_EQ(written.size(), kRecords + titles);
        bool inOrder = true;
        for (int i = 1; i <= kRecords; ++i)
            inOrder = inOrder && written.at(titles + i - 1).toString() == QString::number(i);
        EXPECT_TRUE(inOrder);
        if (!typed) {
            EXPECT_EQ(dialogs.texts().last(), "Se ha generado el archivo Excel correctamente.\rValide por favor.");
        }

        // Once it has ended the screen works again.
        QTest::mouseClick(&screen.access, Qt::LeftButton);
        EXPECT_TRUE(QFile::exists(screen.accessFile));
    }
    // Puts back the default writer and the previous shell.
    TscExcelExport::setWriterFactory({});
    setShellService(previousShell);
}
