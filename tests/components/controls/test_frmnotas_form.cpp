// The notes form offscreen: what PVerNota reports, printing through the notes library, and opening
// a note's file.
#include "components/controls/BNavegador.h"
#include "components/controls/DBCmbCodigoBox.h"
#include "components/controls/BriselDBgrid.h"
#include "components/controls/FrmNotas.h"
#include "components/controls/test_frmnotas_world.h"
#include "platform/core/FormatSettings.h"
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
#include <QTest>

using namespace brisel;
using brisel::test::NotasWorld;

namespace {

// Each test starts with note 1 on FrmEmple, a personal note of A on COD_EMPL = 1234. Each entry in
// dialogs.modalHandlers stands in for one modal dialog the form shows, and its return value is
// that dialog's result.
class FrmNotasTest : public ::testing::Test {
protected:
    FrmNotasTest() : w(false) { w.nota({"FrmEmple", 1, "A", "COD_EMPL", "1234", "U", "nota uno"}); }
    NotasWorld w;
    test::ScriptedDialogs dialogs;
};

TEST_F(FrmNotasTest, VerNotaSaysWhetherANoteWasSavedOrDeleted)
{
    // Each case pairs what the user does while the note is shown with PVerNota's answer: "N" when
    // only moving, "S" after an edit is posted.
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
        // The handler runs while PVerNota shows the form modally. It captures form and c by
        // reference, both alive for the whole call.
        dialogs.modalHandlers.push_back([&](QDialog *) {
            EXPECT_EQ(form.windowTitle(), QStringLiteral("Nota"));
            EXPECT_EQ(form.QryGnNotas()->recordCount(), 1);
            c.user(form);
            return int(QDialog::Accepted);
        });
        // B opens A's personal note by number, with the form name in upper case, and still gets
        // it: the handler sees one record.
        EXPECT_EQ(form.PVerNota(nullptr, w.first.get(), QStringLiteral("B"), QStringLiteral("FRMEMPLE"), 1), QString::fromLatin1(c.want));
        // PVerNota closes QryGnNotas before returning.
        EXPECT_FALSE(form.QryGnNotas()->active());
    }
    // Only the second case saved, and its post also set ACT_ESTA to "M".
    EXPECT_EQ(w.count(QStringLiteral("SELECT COUNT(*) FROM GN_NOTAS WHERE DES_NOT1 = 'leída' AND ACT_ESTA = 'M'")), 1);
}

TEST_F(FrmNotasTest, EntryPointsSetCaptionStatusAndButtons)
{
    TFrmNotas form;
    dialogs.modalHandlers.push_back([&](QDialog *) {
        // PGenerarNotas builds the caption from title, field label and value, and opens on the
        // detail page with the topic shown.
        EXPECT_EQ(form.windowTitle(), QStringLiteral("Empleados-Empleado-1234"));
        EXPECT_FALSE(form.vistaLista());
        EXPECT_EQ(form.Paginas()->currentIndex(), 0);
        EXPECT_EQ(form.EdtTema()->text(), QStringLiteral("nota uno"));
        // BtnGrillaClick switches to the list view.
        form.BtnGrillaClick();
        EXPECT_TRUE(form.vistaLista());
        return int(QDialog::Accepted);
    });
    form.PGenerarNotas(nullptr, w.first.get(), QStringLiteral("A"), QStringLiteral("FrmEmple"), QStringLiteral("Empleados"),
                       QStringLiteral("COD_EMPL"), QStringLiteral("Empleado"), QStringLiteral("1234"));
    EXPECT_FALSE(form.QryGnNotas()->active());

    TFrmNotas unica;
    dialogs.modalHandlers.push_back([&](QDialog *) {
        // PGenerarNotaUnica puts the form name, not the title, in the caption. Its navigator shows
        // only Delete, Edit, Post and Cancel, with just the one note loaded.
        EXPECT_EQ(unica.windowTitle(), QStringLiteral("FrmEmple-Empleado-1234"));
        EXPECT_EQ(unica.DBNvgNotas()->VisibleButtons().toInt(), TButtonSet({nbDelete, nbEdit, nbPost, nbCancel}).toInt());
        EXPECT_EQ(unica.QryGnNotas()->recordCount(), 1);
        return int(QDialog::Accepted);
    });
    unica.PGenerarNotaUnica(nullptr, w.first.get(), QStringLiteral("A"), QStringLiteral("FrmEmple"), QStringLiteral("Empleados"),
                            QStringLiteral("COD_EMPL"), QStringLiteral("Empleado"), QStringLiteral("1234"), 1);
    // Each entry point used up exactly one handler.
    EXPECT_TRUE(dialogs.modalHandlers.empty());
}

// What a clerk types key by key is what is stored: blanks inside the topic and the lines, text typed
// into a saved note at any place, and a date still being typed when Post is clicked.
TEST_F(FrmNotasTest, WhatIsTypedKeyByKeyIsWhatIsStored)
{
    // Dates are typed as DateToStr writes them.
    const QString fecha = brisel::DateToStr(QDate(2027, 3, 9));
    const QString otraFecha = brisel::DateToStr(QDate(2027, 4, 21));
    const QString kLargo = QStringLiteral("RECORDAR LLAMAR AL EMPLEADO PARA FIRMAR EL CONTRATO DE ARRENDAMIENTO 68");
    TFrmNotas form;
    QLineEdit *linea1 = nullptr;
    QLineEdit *linea2 = nullptr;
    dialogs.modalHandlers.push_back([&](QDialog *) {
        QList<QLineEdit *> lineas;
        for (QLineEdit *e : form.findChildren<QLineEdit *>()) {
            if (e != form.EdtTema() && e->maxLength() == 50)
                lineas << e;
        }
        EXPECT_EQ(lineas.size(), 5);
        linea1 = lineas.value(0);
        linea2 = lineas.value(1);
        // A new alert: topic, a line and the date, then Post with the date box still being typed in.
        form.DBNvgNotas()->BtnClick(nbInsert);
        form.EdtTema()->clear();
        QTest::keyClicks(form.EdtTema(), QStringLiteral("mi tema nuevo"));
        QTest::keyClicks(linea1, QStringLiteral(" hola  mundo "));
        // a line stops at its field's 50 characters as it is typed
        QTest::keyClicks(lineas.value(2), kLargo);
        EXPECT_EQ(lineas.value(2)->text(), kLargo.left(50));
        // Turning the alert on enables the date box, so the date can be typed next.
        form.ChkAlerta()->click();
        QTest::keyClicks(form.EdtFecha(), fecha);
        // Post is pressed with the date box still holding freshly typed text.
        form.DBNvgNotas()->BtnClick(nbPost);
        EXPECT_EQ(form.QryGnNotas()->state(), DataSetState::Browse);

        // The saved note: text added at the end and in the middle, and a new date.
        QTest::keyClicks(linea1, QStringLiteral("y mas"));
        linea2->setText(QStringLiteral("linea"));
        // Text set from code with the modified flag cleared. The typed "-" then starts the edit,
        // and the stored "liXYnea-" shows the code-set text is saved with it.
        linea2->setModified(false);
        QTest::keyClicks(linea2, QStringLiteral("-")); // the first keystroke puts the note into edit
        // Cursor after "li", so "XY" goes in the middle: "linea-" becomes "liXYnea-".
        linea2->setCursorPosition(2);
        QTest::keyClicks(linea2, QStringLiteral("XY"));
        // Selecting all makes the typing replace the first date.
        form.EdtFecha()->selectAll();
        QTest::keyClicks(form.EdtFecha(), otraFecha);
        EXPECT_EQ(form.EdtFecha()->text(), otraFecha);
        form.DBNvgNotas()->BtnClick(nbPost);
        EXPECT_EQ(form.QryGnNotas()->state(), DataSetState::Browse);
        return int(QDialog::Accepted);
    });
    // A form with no notes and no field makes the new note form level, so the NotasData below
    // finds it with FNombreCampo empty.
    form.PGenerarNotas(nullptr, w.first.get(), QStringLiteral("A"), QStringLiteral("FrmNuevo"), QStringLiteral("Nuevo"), QString(), QString(), QString());
    ASSERT_TRUE(dialogs.modalHandlers.empty());
    NotasData d;
    d.AsignarRSvr(w.first.get());
    d.FUsuario = QStringLiteral("A");
    d.FNombreForma = QStringLiteral("FrmNuevo");
    d.GenerarSqlForma();
    ASSERT_EQ(d.QryGnNotas()->recordCount(), 1);
    const auto valor = [&](const char *f) { return d.QryGnNotas()->fieldByName(QString::fromLatin1(f))->asString(); };
    EXPECT_EQ(valor("TEM_NOTA").trimmed(), QStringLiteral("mi tema nuevo"));
    EXPECT_EQ(valor("DES_NOT1").trimmed(), QStringLiteral("hola  mundo y mas"));
    // The leading blank and the double blank are stored as typed; the check above only trimmed
    // them away.
    EXPECT_TRUE(valor("DES_NOT1").startsWith(QStringLiteral(" hola  mundo y mas")));
    EXPECT_EQ(valor("DES_NOT2").trimmed(), QStringLiteral("liXYnea-"));
    EXPECT_EQ(valor("DES_NOT3"), kLargo.left(50));
    EXPECT_EQ(valor("ALE_NOTA"), QStringLiteral("S"));
    EXPECT_EQ(d.QryGnNotas()->fieldByName(QStringLiteral("FEC_ALER"))->value().toDateTime().date(), QDate(2027, 4, 21));
}

TEST_F(FrmNotasTest, AlertCheckBoxSwitchesTheAlertControls)
{
    TFrmNotas form;
    dialogs.modalHandlers.push_back([&](QDialog *) {
        // Note 1 has no alert, so the priority box starts disabled.
        EXPECT_FALSE(form.DBCCBPrio()->isEnabled());
        form.ChkAlerta()->click();
        // Clicking the check box writes priority 1 into the record, shown as "Media", and enables
        // every alert control.
        EXPECT_EQ(form.QryGnNotas()->fieldByName(QStringLiteral("PRI_ALER"))->asString(), QStringLiteral("1"));
        EXPECT_EQ(form.DBCCBPrio()->currentText(), QStringLiteral("Media"));
        for (QWidget *c : std::initializer_list<QWidget *>{form.DBCCBPrio(), form.ChkCumplida(), form.ChkCorreo(), form.ChkMostrar(), form.EdtFecha()})
            EXPECT_TRUE(c->isEnabled());
        form.ChkAlerta()->click();
        // Clicking again clears the priority to NULL, empties the box and disables the mail check
        // box.
        EXPECT_TRUE(form.QryGnNotas()->fieldByName(QStringLiteral("PRI_ALER"))->isNull());
        EXPECT_EQ(form.DBCCBPrio()->currentIndex(), -1);
        EXPECT_FALSE(form.ChkCorreo()->isEnabled());
        // Cancel drops the edit the clicks started, so nothing is saved.
        form.QryGnNotas()->cancel();
        return int(QDialog::Accepted);
    });
    form.PGenerarNotas(nullptr, w.first.get(), QStringLiteral("A"), QStringLiteral("FrmEmple"), QStringLiteral("Empleados"),
                       QStringLiteral("COD_EMPL"), QStringLiteral("Empleado"), QStringLiteral("1234"));
}

TEST_F(FrmNotasTest, PrintingHandsTheNotesShownToTheNotesLibrary)
{
    // The first pass runs without the library in libraryFolder() and the second with a copy of the
    // built one there.
    test::TempProductFolder folders;
    QTemporaryDir logDir;
    const QString log = logDir.filePath(QStringLiteral("calls.log"));
    // BRISEL_SIBLING_LOG names the file the printing call is logged to, one line per call. calls
    // reads those lines back, or nothing when the file doesn't exist.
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
            // The expected log entry ends with the notes query's own text. It is trimmed below
            // because a line break in it would end the log line.
            command = form.QryGnNotas()->commandText(); // one line per log entry: its line break is the log's
            form.BtnImprimirClick();
            return int(QDialog::Accepted);
        });
        // The fixture's note is on COD_EMPL, so A has no form-level note here and the answer is
        // false. Its last argument, QryEmple, still reappears in the print call.
        EXPECT_FALSE(form.PExistenNotas(nullptr, w.first.get(), QStringLiteral("A"), QStringLiteral("FrmEmple"), QString(), QString(), QStringLiteral("QryEmple")));
        form.PGenerarNotas(nullptr, w.first.get(), QStringLiteral("A"), QStringLiteral("FrmEmple"), QStringLiteral("Empleados"),
                           QStringLiteral("COD_EMPL"), QStringLiteral("Empleado"), QStringLiteral("1234"));
        if (!present) {
            // Without the library, printing logs nothing and shows no message.
            EXPECT_TRUE(calls().isEmpty());
            EXPECT_TRUE(test::messages(dialogs).isEmpty());
        } else {
            // Fields are joined by "|": call name, "servidor", user, form, field, value, the query
            // name given to PExistenNotas, then the command.
            EXPECT_EQ(calls(), QStringList{QStringLiteral("PImprimirNota|servidor|A|FrmEmple|COD_EMPL|1234|QryEmple|") + command.trimmed()});
        }
    }
    // Clears the variable so later tests write no log.
    qunsetenv("BRISEL_SIBLING_LOG");
}

class OpenShell : public test::InstalledShell {
public:
    // Records each path handed to it and returns answer, which a case sets to false for the
    // no-program failure.
    bool openDocument(const QString &pathOrUrl) override
    {
        opened << pathOrUrl;
        return answer;
    }
    // Records the program; the test expects this to stay unused.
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
    // An existing file with the shell succeeding shows nothing. An existing file with the shell
    // failing gives the no-program message. A missing file gives the no-such-file message.
    const QList<Case> cases{{existing, true, {}},
                            {existing, false, QStringLiteral("Error al Abrir el Archivo: No hay un programa que abra %1.").arg(existing)},
                            {missing, true, QStringLiteral("Error al Abrir el Archivo: El archivo %1 no existe.").arg(missing)}};
    TFrmNotas form;
    dialogs.modalHandlers.push_back([&](QDialog *) {
        for (const Case &c : cases) {
            dialogs.shown.clear();
            shell.answer = c.answer;
            EXPECT_TRUE(form.QryGnNfile()->locate(QStringLiteral("RUT_FILE"), c.path));
            // AbrirArchivo works on the current file row, which locate has just chosen.
            form.AbrirArchivo();
            if (c.message.isEmpty()) {
                EXPECT_TRUE(dialogs.shown.isEmpty());
            } else {
                EXPECT_EQ(dialogs.shown.size(), 1);
                EXPECT_EQ(dialogs.shown.value(0).text, c.message);
                // Failures appear under the caption "Notas Brisel HCM", not the form's title.
                EXPECT_EQ(dialogs.shown.value(0).caption, QStringLiteral("Notas Brisel HCM"));
            }
        }
        return int(QDialog::Accepted);
    });
    form.PGenerarNotas(nullptr, w.first.get(), QStringLiteral("A"), QStringLiteral("FrmEmple"), QStringLiteral("Empleados"),
                       QStringLiteral("COD_EMPL"), QStringLiteral("Empleado"), QStringLiteral("1234"));
    // The missing file never reaches the shell, while both tries of the existing file do.
    EXPECT_EQ(shell.opened, (QStringList{existing, existing}));
    // Files are opened as documents, never by starting a program.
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
        // Pushed from inside the form's handler, so it answers the next modal dialog: the file
        // picker BuscarArchivo shows.
        dialogs.modalHandlers.push_back([&](QDialog *dlg) {
            auto *fd = qobject_cast<QFileDialog *>(dlg);
            EXPECT_NE(fd, nullptr);
            EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Archivo a Adicionar"));
            // Selecting the file and accepting stands for the user's choice.
            fd->selectFile(chosen);
            return int(QDialog::Accepted);
        });
        // only the labelled columns, also on a new row; "..." fills the path from the description's cell
        QAbstractItemModel *model = form.GridArchivos()->model();
        const auto titles = [&] {
            QStringList out;
            for (int c = 0; c < model->columnCount(); ++c)
                out << model->headerData(c, Qt::Horizontal).toString();
            return out;
        };
        // The grid shows only the two labelled columns.
        EXPECT_EQ(titles(), (QStringList{QStringLiteral("Archivos"), QStringLiteral("Descripción")}));
        form.QryGnNfile()->append();
        EXPECT_EQ(titles(), (QStringList{QStringLiteral("Archivos"), QStringLiteral("Descripción")}));
        form.QryGnNfile()->cancel();
        form.QryGnNfile()->first();
        // The description cell is current, yet BuscarArchivo writes the path field.
        form.GridArchivos()->setCurrentIndex(model->index(0, 1));
        form.BuscarArchivo();
        EXPECT_EQ(titles(), (QStringList{QStringLiteral("Archivos"), QStringLiteral("Descripción")}));
        // The chosen path puts the row into Edit; the post below saves it.
        EXPECT_EQ(form.QryGnNfile()->state(), DataSetState::Edit);
        EXPECT_EQ(form.QryGnNfile()->fieldByName(QStringLiteral("RUT_FILE"))->asString(), chosen);
        form.QryGnNfile()->post();
        return int(QDialog::Accepted);
    });
    form.PGenerarNotas(nullptr, w.first.get(), QStringLiteral("A"), QStringLiteral("FrmEmple"), QStringLiteral("Empleados"),
                       QStringLiteral("COD_EMPL"), QStringLiteral("Empleado"), QStringLiteral("1234"));
    // The old path's row now holds the chosen path with ACT_USUA = A, and no row was added.
    EXPECT_EQ(w.count(QStringLiteral("SELECT COUNT(*) FROM GN_NFILE WHERE RUT_FILE = '") + chosen + QStringLiteral("' AND ACT_USUA = 'A'")), 1);
    EXPECT_EQ(w.count(QStringLiteral("SELECT COUNT(*) FROM GN_NFILE")), 1);
}

} // namespace
