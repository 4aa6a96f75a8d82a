// The notes form offscreen: what PVerNota reports, printing through the notes library, and opening
// a note's file.
#include "components/controls/BNavegador.h"
#include "components/controls/DBCmbCodigoBox.h"
#include "components/controls/FrmNotas.h"
#include "components/controls/test_frmnotas_world.h"
#include "platform/core/ProductFolders.h"
#include "platform/data/Field.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QCheckBox>
#include <QLineEdit>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>

using namespace brisel;
using brisel::test::NotasWorld;

namespace {

class FrmNotasTest : public ::testing::Test {
protected:
    FrmNotasTest() : w(false) { w.nota({"FrmEmple", 1, "A", "COD_EMPL", "1234", "U", "nota uno"}); }
    NotasWorld w;
    test::ScriptedDialogs dialogs;
};

TEST_F(FrmNotasTest, VerNotaSaysWhetherANoteWasSavedOrDeleted)
{
    struct Case {
        std::function<void(TFrmNotas &)> user;
        const char *want;
    };
    const QList<Case> cases{
        {[](TFrmNotas &f) { f.QryGnNotas()->next(); }, "N"},
        {[](TFrmNotas &f) {
             f.QryGnNotas()->edit();
             f.QryGnNotas()->fieldByName(QStringLiteral("DES_NOT1"))->setValue(QStringLiteral("leída"));
             f.QryGnNotas()->post();
         },
         "S"},
    };
    for (const Case &c : cases) {
        TFrmNotas form;
        dialogs.modalHandlers.push_back([&](QDialog *) {
            EXPECT_EQ(form.windowTitle(), QStringLiteral("Nota"));
            EXPECT_EQ(form.QryGnNotas()->recordCount(), 1);
            c.user(form);
            return int(QDialog::Accepted);
        });
        EXPECT_EQ(form.PVerNota(nullptr, w.first.get(), QStringLiteral("B"), QStringLiteral("FRMEMPLE"), 1), QString::fromLatin1(c.want));
        EXPECT_FALSE(form.QryGnNotas()->active());
    }
    EXPECT_EQ(w.count(QStringLiteral("SELECT COUNT(*) FROM GN_NOTAS WHERE DES_NOT1 = 'leída' AND ACT_ESTA = 'M'")), 1);
}

TEST_F(FrmNotasTest, EntryPointsSetCaptionStatusAndButtons)
{
    TFrmNotas form;
    dialogs.modalHandlers.push_back([&](QDialog *) {
        EXPECT_EQ(form.windowTitle(), QStringLiteral("Empleados-Empleado-1234"));
        EXPECT_FALSE(form.vistaLista());
        EXPECT_EQ(form.Paginas()->currentIndex(), 0);
        EXPECT_EQ(form.EdtTema()->text(), QStringLiteral("nota uno"));
        form.BtnGrillaClick();
        EXPECT_TRUE(form.vistaLista());
        return int(QDialog::Accepted);
    });
    form.PGenerarNotas(nullptr, w.first.get(), QStringLiteral("A"), QStringLiteral("FrmEmple"), QStringLiteral("Empleados"),
                       QStringLiteral("COD_EMPL"), QStringLiteral("Empleado"), QStringLiteral("1234"));
    EXPECT_FALSE(form.QryGnNotas()->active());

    TFrmNotas unica;
    dialogs.modalHandlers.push_back([&](QDialog *) {
        EXPECT_EQ(unica.windowTitle(), QStringLiteral("FrmEmple-Empleado-1234"));
        EXPECT_EQ(unica.DBNvgNotas()->VisibleButtons().toInt(), TButtonSet({nbDelete, nbEdit, nbPost, nbCancel}).toInt());
        EXPECT_EQ(unica.QryGnNotas()->recordCount(), 1);
        return int(QDialog::Accepted);
    });
    unica.PGenerarNotaUnica(nullptr, w.first.get(), QStringLiteral("A"), QStringLiteral("FrmEmple"), QStringLiteral("Empleados"),
                            QStringLiteral("COD_EMPL"), QStringLiteral("Empleado"), QStringLiteral("1234"), 1);
    EXPECT_TRUE(dialogs.modalHandlers.empty());
}

TEST_F(FrmNotasTest, AlertCheckBoxSwitchesTheAlertControls)
{
    TFrmNotas form;
    dialogs.modalHandlers.push_back([&](QDialog *) {
        EXPECT_FALSE(form.DBCCBPrio()->isEnabled());
        form.ChkAlerta()->click();
        EXPECT_EQ(form.QryGnNotas()->fieldByName(QStringLiteral("PRI_ALER"))->asString(), QStringLiteral("1"));
        EXPECT_EQ(form.DBCCBPrio()->currentText(), QStringLiteral("Media"));
        for (QWidget *c : std::initializer_list<QWidget *>{form.DBCCBPrio(), form.ChkCumplida(), form.ChkCorreo(), form.ChkMostrar(), form.EdtFecha()})
            EXPECT_TRUE(c->isEnabled());
        form.ChkAlerta()->click();
        EXPECT_TRUE(form.QryGnNotas()->fieldByName(QStringLiteral("PRI_ALER"))->isNull());
        EXPECT_EQ(form.DBCCBPrio()->currentIndex(), -1);
        EXPECT_FALSE(form.ChkCorreo()->isEnabled());
        form.QryGnNotas()->cancel();
        return int(QDialog::Accepted);
    });
    form.PGenerarNotas(nullptr, w.first.get(), QStringLiteral("A"), QStringLiteral("FrmEmple"), QStringLiteral("Empleados"),
                       QStringLiteral("COD_EMPL"), QStringLiteral("Empleado"), QStringLiteral("1234"));
}

TEST_F(FrmNotasTest, PrintingHandsTheNotesShownToTheNotesLibrary)
{
    test::TempProductFolder folders;
    QTemporaryDir logDir;
    const QString log = logDir.filePath(QStringLiteral("calls.log"));
    qputenv("BRISEL_SIBLING_LOG", log.toLocal8Bit());
    const auto calls = [&] {
        QFile f(log);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts) : QStringList();
    };
    for (bool present : {false, true}) {
        if (present) {
            const QString built = QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/../lib")).absoluteFilePath(QStringLiteral("libBSvNota.so"));
            ASSERT_TRUE(QFile::exists(built)) << built.toStdString();
            QDir().mkpath(libraryFolder());
            ASSERT_TRUE(QFile::copy(built, QDir(libraryFolder()).absoluteFilePath(QStringLiteral("libBSvNota.so"))));
        }
        TFrmNotas form;
        QString command;
        dialogs.modalHandlers.push_back([&](QDialog *) {
            command = form.QryGnNotas()->commandText(); // one line per log entry: its line break is the log's
            form.BtnImprimirClick();
            return int(QDialog::Accepted);
        });
        EXPECT_FALSE(form.PExistenNotas(nullptr, w.first.get(), QStringLiteral("A"), QStringLiteral("FrmEmple"), QString(), QString(), QStringLiteral("QryEmple")));
        form.PGenerarNotas(nullptr, w.first.get(), QStringLiteral("A"), QStringLiteral("FrmEmple"), QStringLiteral("Empleados"),
                           QStringLiteral("COD_EMPL"), QStringLiteral("Empleado"), QStringLiteral("1234"));
        if (!present) {
            EXPECT_TRUE(calls().isEmpty());
            EXPECT_TRUE(test::messages(dialogs).isEmpty());
        } else {
            EXPECT_EQ(calls(), QStringList{QStringLiteral("PImprimirNota|servidor|A|FrmEmple|COD_EMPL|1234|QryEmple|") + command.trimmed()});
        }
    }
    qunsetenv("BRISEL_SIBLING_LOG");
}

class OpenShell : public test::InstalledShell {
public:
    bool openDocument(const QString &pathOrUrl) override
    {
        opened << pathOrUrl;
        return answer;
    }
    bool startProgram(const QString &program, const QStringList &, const QString &) override
    {
        started << program;
        return true;
    }
    bool answer = true;
    QStringList opened, started;
};

TEST_F(FrmNotasTest, AFileOpensAsADocumentAndAFailureIsShown)
{
    QTemporaryDir dir;
    const QString existing = dir.filePath(QStringLiteral("informe.txt"));
    QFile f(existing);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    const QString missing = dir.filePath(QStringLiteral("no-esta.txt"));
    w.archivo("FrmEmple", 1, existing);
    w.archivo("FrmEmple", 1, missing);
    OpenShell shell;

    struct Case {
        QString path;
        bool answer;
        QString message; ///< empty: opened quietly
    };
    const QList<Case> cases{{existing, true, {}},
                            {existing, false, QStringLiteral("Error al Abrir el Archivo: No hay un programa que abra %1.").arg(existing)},
                            {missing, true, QStringLiteral("Error al Abrir el Archivo: El archivo %1 no existe.").arg(missing)}};
    TFrmNotas form;
    dialogs.modalHandlers.push_back([&](QDialog *) {
        for (const Case &c : cases) {
            dialogs.shown.clear();
            shell.answer = c.answer;
            EXPECT_TRUE(form.QryGnNfile()->locate(QStringLiteral("RUT_FILE"), c.path));
            form.AbrirArchivo();
            if (c.message.isEmpty()) {
                EXPECT_TRUE(dialogs.shown.isEmpty());
            } else {
                EXPECT_EQ(dialogs.shown.size(), 1);
                EXPECT_EQ(dialogs.shown.value(0).text, c.message);
                EXPECT_EQ(dialogs.shown.value(0).caption, QStringLiteral("Notas Brisel HCM"));
            }
        }
        return int(QDialog::Accepted);
    });
    form.PGenerarNotas(nullptr, w.first.get(), QStringLiteral("A"), QStringLiteral("FrmEmple"), QStringLiteral("Empleados"),
                       QStringLiteral("COD_EMPL"), QStringLiteral("Empleado"), QStringLiteral("1234"));
    EXPECT_EQ(shell.opened, (QStringList{existing, existing}));
    EXPECT_TRUE(shell.started.isEmpty());
}

} // namespace

namespace {

TEST_F(FrmNotasTest, TheChosenFileGoesIntoThePathOfTheCurrentRow)
{
    QTemporaryDir dir;
    const QString chosen = dir.filePath(QStringLiteral("acta.pdf"));
    QFile f(chosen);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    w.archivo("FrmEmple", 1, QStringLiteral("/tmp/viejo.txt"));
    TFrmNotas form;
    dialogs.modalHandlers.push_back([&](QDialog *) {
        dialogs.modalHandlers.push_back([&](QDialog *dlg) {
            auto *fd = qobject_cast<QFileDialog *>(dlg);
            EXPECT_NE(fd, nullptr);
            EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Archivo a Adicionar"));
            fd->selectFile(chosen);
            return int(QDialog::Accepted);
        });
        form.BuscarArchivo();
        EXPECT_EQ(form.QryGnNfile()->state(), DataSetState::Edit);
        EXPECT_EQ(form.QryGnNfile()->fieldByName(QStringLiteral("RUT_FILE"))->asString(), chosen);
        form.QryGnNfile()->post();
        return int(QDialog::Accepted);
    });
    form.PGenerarNotas(nullptr, w.first.get(), QStringLiteral("A"), QStringLiteral("FrmEmple"), QStringLiteral("Empleados"),
                       QStringLiteral("COD_EMPL"), QStringLiteral("Empleado"), QStringLiteral("1234"));
    EXPECT_EQ(w.count(QStringLiteral("SELECT COUNT(*) FROM GN_NFILE WHERE RUT_FILE = '") + chosen + QStringLiteral("' AND ACT_USUA = 'A'")), 1);
    EXPECT_EQ(w.count(QStringLiteral("SELECT COUNT(*) FROM GN_NFILE")), 1);
}

} // namespace
