// The export field chooser: which fields each user is offered for each export, moving them between
// the lists, and the two entries.
#include "ancestors/framework/exports/FrmExcelex.h"
#include "components/controls/BAccessExport.h"
#include "components/controls/BsListCodigo.h"
#include "components/controls/ScExcelExport.h"
#include "platform/core/Shell.h"
#include "platform/data/ClientDataSet.h"
#include "support/Support.h"

#include <QFileDialog>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QToolButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace brisel;
using brisel::test::ScriptedDialogs;

namespace {

// Builds the dataset named QryEmpleados. The calculated DtfNombre and the lookup DtfCargo are
// added before the ten defined fields. String defs get size 10 and all others 0. The single record
// lists its values in def order, so "00123" lands in COD_DOCU and FOT_BLOB and FOT_EMPL stay null.
std::unique_ptr<ClientDataSet> chooserDataSet()
{
    auto ds = std::make_unique<ClientDataSet>();
    ds->setObjectName("QryEmpleados");
    ds->addField("DtfNombre", FieldType::String, 20, FieldKind::Calculated);
    ds->addField("DtfCargo", FieldType::String, 20, FieldKind::Lookup);
    const std::pair<const char *, FieldType> defs[] = {
        {"COD_EMPL", FieldType::Integer}, {"ACT_USUA", FieldType::String}, {"act_hora", FieldType::DateTime}, {"ACT_ESTA", FieldType::String},
        {"CAS_CONT", FieldType::String},  {"CAS_OCUL", FieldType::String}, {"FOT_BLOB", FieldType::Blob},    {"OBS_EMPL", FieldType::Memo},
        {"FOT_EMPL", FieldType::Graphic}, {"COD_DOCU", FieldType::String}};
    for (const auto &[name, type] : defs)
        ds->fieldDefs().add(name, type, isStringType(type) ? 10 : 0);
    ds->createDataSet();
    // CAS_OCUL is hidden before any case runs, and no expected list below holds it. FOT_BLOB, a
    // Blob, is in none either, while the Memo and Graphic fields are.
    ds->fieldByName("CAS_OCUL")->setVisible(false);
    ds->appendRecord({1, "U", QDateTime(QDate(2020, 1, 1), QTime(8, 0)), "A", "c", "o", QVariant(), "nota", QVariant(), "00123"});
    return ds;
}

// Runs one entry on a fresh form with the modal chooser scripted to reject. It then reads the
// codes in the available list, which still hold everything the entry offered, because nothing was
// chosen.
QStringList offered(DataSet &ds, const QString &user, bool access)
{
    TFrmExcelex f;
    ScriptedDialogs dialogs;
    dialogs.modalHandlers.push_back([](QDialog *) { return int(QDialog::Rejected); });
    if (access)
        f.AccessExport(&ds, user);
    else
        f.PStGn_CamposExp(&ds, user);
    return f.LstCdgDatos->Codigos();
}

} // namespace

TEST(ExportChooser, FieldsOfferedByUserAndExport)
{
    auto ds = chooserDataSet();
    // Data fields come in definition order, followed by the calculated and lookup ones.
    const QStringList all = {"COD_EMPL", "ACT_USUA", "act_hora", "ACT_ESTA", "CAS_CONT", "OBS_EMPL", "FOT_EMPL", "COD_DOCU", "DtfNombre", "DtfCargo"};
    // For users C and D the three audit fields ACT_USUA, act_hora and ACT_ESTA are dropped,
    // including the lowercase act_hora.
    const QStringList noAudit = {"COD_EMPL", "CAS_CONT", "OBS_EMPL", "FOT_EMPL", "COD_DOCU", "DtfNombre", "DtfCargo"};
    // The Access entry offers neither the calculated nor the lookup field, so its expectation is
    // the Excel list less those two.
    const auto withoutCalculated = [](QStringList l) {
        l.removeAll("DtfNombre");
        l.removeAll("DtfCargo");
        return l;
    };
    struct Case {
        const char *user;
        bool access;
        QStringList expected;
    };
    const Case cases[] = {
        {"A", false, all}, {"C", false, noAudit}, {"D", false, noAudit},
        {"A", true, withoutCalculated(all)}, {"C", true, withoutCalculated(noAudit)}, {"D", true, withoutCalculated(noAudit)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(offered(*ds, c.user, c.access), c.expected) << c.user << (c.access ? " Access" : " Excel");

    // An invisible CAS_CONT is never offered; the filter alone leaves it out for C and D.
    ds->fieldByName("CAS_CONT")->setVisible(false);
    for (const char *user : {"A", "C", "D"})
        EXPECT_FALSE(offered(*ds, user, false).contains("CAS_CONT")) << user;
    TFrmExcelex f;
    // On a fresh form IncluyeCampo turns down CAS_CONT and act_hora but accepts the hidden
    // CAS_OCUL, which no list ever offers. IncluyeCampo alone therefore does not decide what the
    // lists hold.
    EXPECT_FALSE(f.IncluyeCampo(*ds->fieldByName("CAS_CONT")));
    EXPECT_FALSE(f.IncluyeCampo(*ds->fieldByName("act_hora")));
    EXPECT_TRUE(f.IncluyeCampo(*ds->fieldByName("CAS_OCUL")));
    EXPECT_TRUE(f.VerificaUsuario(*ds->fieldByName("ACT_USUA"))); // no user type yet: every field
}

TEST(ExportChooser, MovingSelectedAndAllFields)
{
    TFrmExcelex f;
    f.LstCdgDatos->addItems({"a", "b", "c", "d"});
    f.LstCdgDatos->setCodigos({"A", "B", "C", "D"});
    f.LstCdgDatos->item(1)->setSelected(true);
    f.LstCdgDatos->item(3)->setSelected(true);
    // Only the selected rows move, keeping their relative order, and each code travels with its
    // caption.
    f.SpdBttnAsociaUno->click();
    EXPECT_EQ(f.LstCdgSeleccion->Codigos(), QStringList({"B", "D"}));
    EXPECT_EQ(f.LstCdgSeleccion->Items(), QStringList({"b", "d"}));
    EXPECT_EQ(f.LstCdgDatos->Codigos(), QStringList({"A", "C"}));
    // Fields sent back are appended after the ones still available, not returned to their old
    // positions.
    f.SpdBttnDisponerTodo->click();
    EXPECT_EQ(f.LstCdgDatos->Codigos(), QStringList({"A", "C", "B", "D"}));
    EXPECT_EQ(f.LstCdgDatos->Items(), QStringList({"a", "c", "b", "d"}));
    EXPECT_TRUE(f.LstCdgSeleccion->Codigos().isEmpty());
    // SeleccionarCampo takes an index into the available list as it stands at the call. With
    // A,C,B,D available, index 2 picks B and leaves A,C,D, and index 0 then picks A.
    f.SeleccionarCampo(2);
    f.SeleccionarCampo(0);
    EXPECT_EQ(f.camposSeleccionados(), QStringList({"B", "A"}));
    // Index 0 of the chosen list is B, which goes to the end of the available C,D.
    f.DisponerCampo(0);
    EXPECT_EQ(f.LstCdgDatos->Codigos(), QStringList({"C", "D", "B"}));
    f.SpdBttnAsociaTodo->click();
    EXPECT_EQ(f.camposSeleccionados(), QStringList({"A", "C", "D", "B"}));
}

TEST(ExportChooser, TheAccessEntryExportsTheChosenFieldsInOrder)
{
    QTemporaryDir dir;
    auto ds = chooserDataSet();
    ScriptedDialogs dialogs;
    const QString file = dir.filePath("elegidos.sqlite");
    // Handlers answer the modal dialogs in push order: this one the chooser, the next one the file
    // dialog.
    dialogs.modalHandlers.push_back([](QDialog *d) {
        auto *f = qobject_cast<TFrmExcelex *>(d);
        EXPECT_NE(f, nullptr);
        EXPECT_EQ(f->windowTitle(), "Brisel HCM - Exportar MS Access");
        // COD_DOCU is chosen before COD_EMPL, which is still at index 0. The table's columns
        // therefore follow the choice order rather than the dataset order.
        f->SeleccionarCampo(int(f->LstCdgDatos->Codigos().indexOf("COD_DOCU")));
        f->SeleccionarCampo(0);
        return int(QDialog::Accepted);
    });
    dialogs.modalHandlers.push_back([&](QDialog *d) {
        qobject_cast<QFileDialog *>(d)->selectFile(file);
        return int(QDialog::Accepted);
    });
    TFrmExcelex f;
    f.AccessExport(ds.get(), "C");
    EXPECT_EQ(f.BAccessExport1->createTableStatement(), R"(CREATE TABLE "QryEmpleados" ("COD_DOCU" VARCHAR (10),"COD_EMPL" INTEGER))");
    {
        // A named connection keeps the default one untouched. The inner block destroys db and q
        // before removeDatabase runs.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "elegidos");
        db.setDatabaseName(file);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec("SELECT COD_DOCU, COD_EMPL FROM QryEmpleados"));
        ASSERT_TRUE(q.next());
        // The value comes back as the string "00123", keeping its leading zeros.
        EXPECT_EQ(q.value(0), "00123");
        EXPECT_EQ(q.value(1).toInt(), 1);
    }
    QSqlDatabase::removeDatabase("elegidos");
}

TEST(ExportChooser, TheExcelEntryHandsTheChoiceToTheExportAndCancelDoesNothing)
{
    auto ds = chooserDataSet();
    ScriptedDialogs dialogs;
    dialogs.modalHandlers.push_back([](QDialog *) { return int(QDialog::Rejected); });
    {
        TFrmExcelex f;
        f.PStGn_CamposExp(ds.get(), "A", 10, "US$");
        EXPECT_EQ(f.windowTitle(), "Brisel HCM - Exportar Excel");
        // Once rejected, the export gets no fields, while ShowExcelAfterExport reads true.
        EXPECT_TRUE(f.scExcelExport1->Campos().isEmpty());
        EXPECT_TRUE(f.scExcelExport1->ShowExcelAfterExport());
    }
    // Accepting an empty choice reaches the export, which refuses it.
    dialogs.modalHandlers.push_back([](QDialog *) { return int(QDialog::Accepted); });
    TFrmExcelex f;
    try {
        // Accepting with nothing chosen reaches the export, which throws instead of returning.
        f.PStGn_CamposExp(ds.get(), "A");
        FAIL() << "an empty choice was exported";
    } catch (const Exception &e) {
        EXPECT_EQ(e.message(), "Los campos a Exportar no han sido asignados.");
    }
    // The dataset is already handed to the export before it refuses.
    EXPECT_EQ(f.scExcelExport1->Dataset(), ds.get());
}
