// The notes' datasets and rules on the stand-in server: who sees which note, new-note defaults, the
// alert switch, the checks before a save, server numbering, deletion with files, the employee list.
#include "components/controls/NotasData.h"
#include "components/controls/test_frmnotas_world.h"
#include "platform/data/Field.h"

#include <QDateTime>

using namespace brisel;
using brisel::test::NotasWorld;

namespace {

// Reads a field of the current record as text for comparison. A NULL field becomes the marker
// "<null>", so it can't be mistaken for empty text, and anything else is trimmed, so blank padding
// doesn't matter. The name must be one of the dataset's fields.
QString texto(DataSet &ds, const char *name)
{
    const Field *f = ds.fieldByName(QString::fromLatin1(name));
    return f->isNull() ? QStringLiteral("<null>") : f->asString().trimmed();
}

// Collects TEM_NOTA from every record, first to eof, and sorts the list so a case's expected
// topics don't depend on the order the query returns. It leaves the dataset positioned at eof.
QStringList temas(DataSet &ds)
{
    QStringList out;
    for (ds.first(); !ds.eof(); ds.next())
        out << texto(ds, "TEM_NOTA");
    out.sort();
    return out;
}

// Runs each test once per engine through the parameter handed to NotasWorld. true is the engine
// reached through BRISEL_PG_CONNINFO and is skipped when that variable isn't set.
class NotasVisibles : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        // GTEST_SKIP here keeps the test body from running, so the body never meets an empty
        // world.
        if (GetParam() && !test::pgAvailable())
            GTEST_SKIP() << "BRISEL_PG_CONNINFO is not set";
        world = std::make_unique<NotasWorld>(GetParam());
    }
    std::unique_ptr<NotasWorld> world;
};

TEST_P(NotasVisibles, ListAndCountFollowOwnerGeneralNotesAndLevel)
{
    // Rows are form, number, owner, field, field value, type and topic. The cases below show that
    // a "G" note is seen by every user and a "U" note only by its owner.
    NotasWorld &w = *world;
    // A mixed-case form; codes and values holding "_" and "%" that a pattern would widen.
    w.nota({"FrmEmple", 1, "A", nullptr, nullptr, "U", "forma A"});
    w.nota({"FrmEmple", 2, "A", nullptr, nullptr, "G", "forma general A"});
    w.nota({"FrmEmple", 3, "A", "COD_EMPL", "1234", "U", "campo A"});
    w.nota({"FrmEmple", 4, "A", "COD_EMPL", "1234", "G", "campo general A"});
    w.nota({"FrmEmple", 5, "B", "COD_EMPL", "12_4", "U", "campo B guion"});
    w.nota({"FrmEmple", 6, "A", "COD_EMPL", "12%", "U", "campo A por ciento"});
    w.nota({"FrmEmple", 7, "AB", nullptr, nullptr, "U", "forma AB"});
    // A field of one blank with an empty value: only the blank-field lookup at the end of this
    // test reaches this note.
    w.nota({"FrmEmple", 8, "A", " ", "", "U", "campo en blanco"});
    // This row reuses number 1 but is on FrmEmpleados. No case ever lists "otra forma", so
    // FrmEmple matches the form name whole and not as a prefix.
    w.nota({"FrmEmpleados", 1, "A", nullptr, nullptr, "G", "otra forma"});

    struct Case {
        const char *user, *form, *field, *value;
        QStringList listed;
        bool counted;
    };
    // Each case checks the list, GenerarSqlBusqueda and existenNotas together, and an empty list
    // always goes with a false count. "a" and "FRMEMPLE" show that user and form compare without
    // case. "A_", "FrmEmpl_", "COD_EMP_" and "%" match only themselves: B looking for "12%"
    // doesn't reach the general note on "1234".
    const QList<Case> cases{
        {"A", "FrmEmple", "", "", {"forma A", "forma general A"}, true},
        {"a", "FRMEMPLE", "", "", {"forma A", "forma general A"}, true},
        {"B", "FrmEmple", "", "", {"forma general A"}, true},
        {"A_", "FrmEmple", "", "", {"forma general A"}, true},
        {"AB", "FrmEmple", "", "", {"forma AB", "forma general A"}, true},
        {"A", "FrmEmpl_", "", "", {}, false},
        {"A", "FrmEmple%", "", "", {}, false},
        {"A", "FrmEmple", "COD_EMPL", "1234", {"campo A", "campo general A"}, true},
        {"B", "FrmEmple", "cod_empl", "1234", {"campo general A"}, true},
        {"B", "FrmEmple", "COD_EMPL", "12_4", {"campo B guion"}, true},
        {"A", "FrmEmple", "COD_EMPL", "12_4", {}, false},
        {"A", "FrmEmple", "COD_EMP_", "1234", {}, false},
        {"A", "FrmEmple", "COD_EMPL", "12%", {"campo A por ciento"}, true},
        {"B", "FrmEmple", "COD_EMPL", "12%", {}, false},
        {"A", "FrmEmple", "COD_EMPL", "9999", {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.user) + " " + c.form + " " + c.field + "=" + c.value);
        // A fresh NotasData per case keeps one case's user, form and field from leaking into the
        // next.
        NotasData d;
        d.AsignarRSvr(w.first.get());
        d.FUsuario = QString::fromLatin1(c.user);
        d.FNombreForma = QString::fromLatin1(c.form);
        d.FNombreCampo = QString::fromLatin1(c.field);
        d.FTemaCampo = QString::fromLatin1(c.value);
        // GenerarSqlForma opens QryGnNotas from the F* values set above, so they must be assigned
        // first.
        d.GenerarSqlForma();
        EXPECT_EQ(temas(*d.QryGnNotas()), c.listed);
        EXPECT_EQ(d.GenerarSqlBusqueda(), c.counted);
        // The static check takes the same four values and must agree with the instance's count.
        EXPECT_EQ(NotasData::existenNotas(w.first.get(), d.FUsuario, d.FNombreForma, d.FNombreCampo, d.FTemaCampo), c.counted);
    }

    // A field name of blanks: the list takes it as a field (the blank field's notes), the count as
    // form level.
    NotasData d;
    d.AsignarRSvr(w.first.get());
    d.FUsuario = QStringLiteral("A");
    d.FNombreForma = QStringLiteral("FrmEmple");
    d.FNombreCampo = QStringLiteral("   ");
    d.GenerarSqlForma();
    // The blank name finds note 8 with FTemaCampo left unset.
    EXPECT_EQ(temas(*d.QryGnNotas()), QStringList{QStringLiteral("campo en blanco")});
    // Notes 1 and 2 are A's two form-level notes. With them gone, only the blank-field note 8
    // remains for A, and the count ignores it.
    w.tree.run("DELETE FROM GN_NOTAS WHERE RMT_NOTA IN (1, 2)");
    EXPECT_FALSE(d.GenerarSqlBusqueda()); // no form-level note of A is left
}

TEST_P(NotasVisibles, EmployeeListFollowsTheCurrentNoteWhateverTheCaseOfTheForm)
{
    NotasWorld &w = *world;
    w.nota({"FrmEmple", 1, "A", nullptr, nullptr, "U", "uno"});
    w.nota({"FrmEmple", 2, "A", nullptr, nullptr, "U", "dos"});
    // Employee links are filed under the form name too. This one uses "FRMEMPLE" and is still
    // shown for note 1 of FrmEmple below.
    w.empleadoDeNota("FRMEMPLE", 1, 1001);
    w.empleadoDeNota("FrmEmple", 2, 1001);
    w.empleadoDeNota("FrmEmple", 2, 1002);
    NotasData d;
    d.AsignarRSvr(w.first.get());
    d.FUsuario = QStringLiteral("A");
    d.FNombreForma = QStringLiteral("FrmEmple");
    d.GenerarSqlForma();
    DataSet &notas = *d.QryGnNotas();
    // QryGnConot follows the current note: locating note 1 shows its one employee, and note 2
    // shows its two.
    ASSERT_TRUE(notas.locate(QStringLiteral("RMT_NOTA"), 1));
    EXPECT_EQ(d.QryGnConot()->recordCount(), 1);
    EXPECT_EQ(texto(*d.QryGnConot(), "DtfNmbEmpleado"), QStringLiteral("PEREZ ANA"));
    ASSERT_TRUE(notas.locate(QStringLiteral("RMT_NOTA"), 2));
    EXPECT_EQ(d.QryGnConot()->recordCount(), 2);
    // No file exists at all, so QryGnNfile is empty.
    EXPECT_EQ(d.QryGnNfile()->recordCount(), 0);
    // Right after opening, the first note's employees are there.
    d.GenerarSqlForma();
    EXPECT_EQ(d.QryGnConot()->recordCount(), texto(notas, "RMT_NOTA") == QStringLiteral("1") ? 1 : 2);
}

TEST_P(NotasVisibles, LongUserCodesStayWholeAndANoteForANullValueIsFoundAgain)
{
    NotasWorld &w = *world;
    // Exactly 30 characters, the user code's width. corto is its first 8, used to show that a
    // prefix never stands for the whole code.
    const QString largo = QStringLiteral("NOMINA_JEFE01_CON_UN_CODIGO_30"); // the user code's full width
    const QString corto = largo.left(8);
    ASSERT_EQ(largo.size(), 30);
    const auto datos = [&](NotasData &d, const QString &user, const char *value) {
        d.AsignarRSvr(w.first.get());
        d.FUsuario = user;
        d.FNombreForma = QStringLiteral("FrmEmple");
        d.FNombreCampo = QStringLiteral("COD_EMPL");
        d.FTemaCampo = QString::fromLatin1(value);
    };
    // A personal note of the long user, on a record whose field is NULL (the button passes no value),
    // and one on a value.
    for (const char *value : {"", "1234"}) {
        NotasData d;
        // An empty value is the record whose field is NULL. Each pass saves one personal note
        // through the dataset and must leave it in Browse.
        datos(d, largo, value);
        d.GenerarSqlForma();
        DataSet &n = *d.QryGnNotas();
        n.append();
        n.fieldByName(QStringLiteral("TEM_NOTA"))->setValue(QStringLiteral("personal de ") + largo);
        n.post();
        EXPECT_EQ(n.state(), DataSetState::Browse);
    }
    // All three user columns hold the full 30-character code once trailing blanks are trimmed, so
    // nothing cut it short.
    EXPECT_EQ(w.count(QStringLiteral("SELECT COUNT(*) FROM GN_NOTAS WHERE RTRIM(USU_NOTA) = '%1' AND RTRIM(USU_ALTE) = '%1' AND RTRIM(ACT_USUA) = '%1'").arg(largo)), 2);
    // Of the two notes, only the one made with an empty value has CON_CAMP NULL.
    EXPECT_EQ(w.count(QStringLiteral("SELECT COUNT(*) FROM GN_NOTAS WHERE CON_CAMP IS NULL")), 1);

    struct Case {
        QString user;
        const char *value;
        bool seen;
    };
    // The long code in lower case still sees both notes. The 8-character prefix sees neither, and
    // value "999" sees nothing.
    const QList<Case> cases{{largo, "", true}, {largo.toLower(), "", true}, {largo, "1234", true},
                            {corto, "", false}, {corto, "1234", false}, {largo, "999", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE((c.user + QLatin1Char('=') + QString::fromLatin1(c.value)).toStdString());
        NotasData d;
        datos(d, c.user, c.value);
        d.GenerarSqlForma();
        EXPECT_EQ(d.QryGnNotas()->recordCount(), c.seen ? 1 : 0);
        EXPECT_EQ(d.GenerarSqlBusqueda(), c.seen);
    }

    // A code longer than the column is refused with a message, never cut.
    NotasData d;
    // 31 characters, one past the column. The refusal comes from append itself, where the new
    // row's defaults copy the user into USU_NOTA.
    datos(d, largo + QLatin1Char('X'), "");
    d.GenerarSqlForma();
    try {
        d.QryGnNotas()->append();
        FAIL() << "a code that does not fit was taken";
    } catch (const Exception &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("no cabe en el campo USU_NOTA"))) << e.message().toStdString();
    }
    // After the refusal the dataset is back in Browse, and the table still has only the two notes
    // saved above.
    EXPECT_EQ(d.QryGnNotas()->state(), DataSetState::Browse);
    EXPECT_EQ(w.count(QStringLiteral("SELECT COUNT(*) FROM GN_NOTAS")), 2);
}

// false and true give each NotasVisibles test one run per engine, named by test::engineOf.
INSTANTIATE_TEST_SUITE_P(Engines, NotasVisibles, ::testing::Values(false, true), test::engineOf);

// ---- dataset rules (SQLite)

class NotasReglas : public ::testing::Test {
protected:
    // Members are built in declaration order, so w exists before the body connects d to w.first,
    // and d is destroyed before w. FTituloForma becomes the caption of the delete questions below.
    NotasReglas() : w(false)
    {
        d.AsignarRSvr(w.first.get());
        d.FUsuario = QStringLiteral("A");
        d.FNombreForma = QStringLiteral("FrmEmple");
        d.FTituloForma = QStringLiteral("Empleados");
    }
    NotasWorld w;
    NotasData d;
    // Answers each question from its answers queue and records in shown what was asked.
    test::ScriptedDialogs dialogs;
};

TEST_F(NotasReglas, NewNoteDefaultsAndTheAlertSwitch)
{
    d.FNombreCampo = QStringLiteral("COD_EMPL");
    d.FTemaCampo = QStringLiteral("1234");
    // A field-level form: the new note copies FNombreCampo into CAM_NOTA, and FTemaCampo into both
    // TEM_NOTA and CON_CAMP.
    d.GenerarSqlForma();
    DataSet &n = *d.QryGnNotas();
    n.append();
    // RMT_NOTA stays NULL until the save numbers the note. USU_NOTA, USU_ALTE and ACT_USUA all
    // take FUsuario.
    const QList<QPair<const char *, QString>> defaults{
        {"ALE_NOTA", "N"}, {"MOS_NOTA", "S"}, {"USU_NOTA", "A"}, {"USU_ALTE", "A"}, {"FOR_NOTA", "FrmEmple"}, {"TIP_ALER", "U"},
        {"ACT_USUA", "A"}, {"ACT_ESTA", "A"}, {"CAM_NOTA", "COD_EMPL"}, {"TEM_NOTA", "1234"}, {"CON_CAMP", "1234"},
        {"CUM_ALER", "N"}, {"COR_ALER", "N"}, {"FEC_ALER", "<null>"}, {"PRI_ALER", "<null>"}, {"RMT_NOTA", "<null>"}};
    for (const auto &[field, want] : defaults)
        EXPECT_EQ(texto(n, field), want) << field;
    EXPECT_FALSE(n.fieldByName(QStringLiteral("FEC_NOTA"))->isNull());

    // Switching the alert on sets priority 1 at once and leaves MOS_NOTA as it was.
    n.fieldByName(QStringLiteral("ALE_NOTA"))->setValue(QStringLiteral("S"));
    EXPECT_EQ(texto(n, "PRI_ALER"), QStringLiteral("1"));
    EXPECT_EQ(texto(n, "MOS_NOTA"), QStringLiteral("S"));
    n.fieldByName(QStringLiteral("FEC_ALER"))->setValue(QDateTime(QDate(2027, 1, 5), QTime(0, 0)));
    n.fieldByName(QStringLiteral("COR_ALER"))->setValue(QStringLiteral("S"));
    // Switching it off clears date and priority to NULL and resets the three flags to "N".
    // MOS_NOTA is included, even though it was "S" before the alert.
    n.fieldByName(QStringLiteral("ALE_NOTA"))->setValue(QStringLiteral("N"));
    for (const char *f : {"FEC_ALER", "PRI_ALER"})
        EXPECT_EQ(texto(n, f), QStringLiteral("<null>")) << f;
    for (const char *f : {"COR_ALER", "MOS_NOTA", "CUM_ALER"})
        EXPECT_EQ(texto(n, f), QStringLiteral("N")) << f;
}

TEST_F(NotasReglas, ChecksBeforeASaveInTheirOrderSendNothing)
{
    d.GenerarSqlForma();
    DataSet &n = *d.QryGnNotas();
    struct Case {
        const char *ale;
        bool fecha;
        QVariant prioridad, tema;
        const char *message;
    };
    // Checks run date, then priority, then topic: case 1 lacks all three and only the date is
    // reported. An empty priority string counts as missing but "0" does not, and a topic of blanks
    // is missing even with the alert off.
    const QList<Case> cases{
        {"S", false, QVariant(), QVariant(), "No Existe Fecha de Control Para Cumplimiento de Alerta!!"},
        {"S", true, QString(), QStringLiteral("tema"), "No Existe Prioridad de Alerta!!"},
        {"S", true, QStringLiteral("0"), QString(), "No Existe Tema/Objeto de NOTA/ALERTA!!!"},
        {"N", false, QVariant(), QStringLiteral("   "), "No Existe Tema/Objeto de NOTA/ALERTA!!!"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        n.append();
        n.fieldByName(QStringLiteral("ALE_NOTA"))->setValue(QString::fromLatin1(c.ale));
        if (c.fecha)
            n.fieldByName(QStringLiteral("FEC_ALER"))->setValue(QDateTime(QDate(2027, 1, 5), QTime(0, 0)));
        n.fieldByName(QStringLiteral("PRI_ALER"))->setValue(c.prioridad);
        n.fieldByName(QStringLiteral("TEM_NOTA"))->setValue(c.tema);
        try {
            // A failed check throws before anything is sent. The record stays in Insert with what
            // was typed, and cancel drops it before the next case.
            n.post();
            ADD_FAILURE() << "saved";
        } catch (const Exception &e) {
            EXPECT_EQ(e.message(), QString::fromUtf8(c.message));
        }
        EXPECT_EQ(n.state(), DataSetState::Insert);
        n.cancel();
    }
    EXPECT_EQ(w.count(QStringLiteral("SELECT COUNT(*) FROM GN_NOTAS")), 0);
    // No save succeeded, so gBoModificado never went up.
    EXPECT_FALSE(d.gBoModificado);
}

TEST_F(NotasReglas, ServerNumbersAcrossUsersFieldsAndClientsWithoutInheritedEmployees)
{
    d.GenerarSqlForma();
    DataSet &n = *d.QryGnNotas();
    // Appends, types a topic, posts, and returns the number the post gave the note.
    const auto save = [](NotasData &data, const char *tema) {
        DataSet &ds = *data.QryGnNotas();
        ds.append();
        ds.fieldByName(QStringLiteral("TEM_NOTA"))->setValue(QString::fromLatin1(tema));
        ds.post();
        return texto(ds, "RMT_NOTA").toInt();
    };
    EXPECT_EQ(save(d, "primera"), 1);
    // FRMT_NOTA follows the number of the last note saved, and gBoModificado goes up with the
    // first save.
    EXPECT_EQ(d.FRMT_NOTA, 1);
    EXPECT_TRUE(d.gBoModificado);

    // Another user on a field of the same form, and two clients that both read MAX = 2 first.
    NotasData b;
    // b saves through w.otherClient(). Its note is by another user, on a field, with the form name
    // in another case, yet it takes the next number, 2, so one numbering covers them all.
    b.AsignarRSvr(w.otherClient());
    b.FUsuario = QStringLiteral("B");
    b.FNombreForma = QStringLiteral("FRMEMPLE");
    b.FNombreCampo = QStringLiteral("COD_EMPL");
    b.FTemaCampo = QStringLiteral("77");
    b.GenerarSqlForma();
    EXPECT_EQ(save(b, "de B"), 2);
    n.append();
    n.fieldByName(QStringLiteral("TEM_NOTA"))->setValue(QStringLiteral("de A"));
    b.QryGnNotas()->append();
    b.QryGnNotas()->fieldByName(QStringLiteral("TEM_NOTA"))->setValue(QStringLiteral("otra de B"));
    // Both proposals are 3, as when both read MAX before either saved.
    n.fieldByName(QStringLiteral("RMT_NOTA"))->setValue(d.CalcularSecuencial());
    b.QryGnNotas()->fieldByName(QStringLiteral("RMT_NOTA"))->setValue(b.CalcularSecuencial());
    EXPECT_EQ(texto(n, "RMT_NOTA"), QStringLiteral("3"));
    EXPECT_EQ(texto(*b.QryGnNotas(), "RMT_NOTA"), QStringLiteral("3"));
    n.post();
    b.QryGnNotas()->post();
    EXPECT_EQ(texto(n, "RMT_NOTA"), QStringLiteral("3"));
    EXPECT_EQ(d.FRMT_NOTA, 3);
    // d posts first and keeps 3. b's post finds 3 taken and stores 4, and FRMT_NOTA on each side
    // follows the number actually stored.
    EXPECT_EQ(texto(*b.QryGnNotas(), "RMT_NOTA"), QStringLiteral("4"));
    EXPECT_EQ(b.FRMT_NOTA, 4);

    // Note 5 is deleted while its employees stay: the next note is 6 and lists none.
    w.nota({"FrmEmple", 5, "A", nullptr, nullptr, "U", "borrada"});
    w.empleadoDeNota("FrmEmple", 5, 1001);
    w.tree.run("DELETE FROM GN_NOTAS WHERE RMT_NOTA = 5");
    // With 4 the highest note left, 6 shows that number 5 is not handed out again while GN_CONOT
    // still has a row for it. The new note therefore picks up no employee.
    EXPECT_EQ(save(d, "nueva"), 6);
    EXPECT_EQ(d.QryGnConot()->recordCount(), 0);
}

TEST_F(NotasReglas, DeletingANoteWithFilesAsksTwiceAndNoKeepsEverything)
{
    w.nota({"FrmEmple", 1, "A", nullptr, nullptr, "U", "con archivos"});
    w.archivo("FrmEmple", 1, QStringLiteral("/tmp/uno.txt"));
    w.archivo("FrmEmple", 1, QStringLiteral("/tmp/dos.txt"));
    w.empleadoDeNota("FrmEmple", 1, 1001);
    const QString notas = QStringLiteral("SELECT COUNT(*) FROM GN_NOTAS");
    const QString archivos = QStringLiteral("SELECT COUNT(*) FROM GN_NFILE");
    d.GenerarSqlForma();
    DataSet &n = *d.QryGnNotas();
    ASSERT_EQ(d.QryGnNfile()->recordCount(), 2);

    struct Case {
        QList<DialogResult> answers;
        int asked, notesLeft, filesLeft;
    };
    // Cases run in order on the same note. No at the first question stops at once; Yes then No at
    // the file warning keeps note and files; two Yes answers remove the note and both files.
    const QList<Case> cases{{{DialogResult::No}, 1, 1, 2}, {{DialogResult::Yes, DialogResult::No}, 2, 1, 2}, {{DialogResult::Yes, DialogResult::Yes}, 2, 0, 0}};
    for (const Case &c : cases) {
        dialogs.shown.clear();
        dialogs.answers.assign(c.answers.begin(), c.answers.end());
        try {
            // A refused deletion surfaces as Abort, caught here so the next case can run.
            n.deleteRecord();
        } catch (const Abort &) {
        }
        EXPECT_EQ(int(dialogs.shown.size()), c.asked);
        EXPECT_EQ(w.count(notas), c.notesLeft);
        EXPECT_EQ(w.count(archivos), c.filesLeft);
        // gBoModificado goes up only once the note is really deleted.
        EXPECT_EQ(d.gBoModificado, c.notesLeft == 0);
    }
    // shown is cleared each pass, so only the last case's two questions are read: the delete
    // question, then the file warning.
    EXPECT_EQ(test::messages(dialogs),
              (QStringList{QStringLiteral("Desea Eliminar el Registro?"),
                           QStringLiteral("La nota seleccionada contiene archivos asociados que serán eliminados.\r\nDesea continuar?")}));
    // The caption is the form title set in the fixture.
    EXPECT_EQ(dialogs.shown.first().caption, QStringLiteral("Empleados"));
    EXPECT_EQ(w.count(QStringLiteral("SELECT COUNT(*) FROM GN_CONOT")), 1); // employees are not touched
}

TEST_F(NotasReglas, EmployeeRowsTakeTheNoteAndTheEmployeesCompany)
{
    w.nota({"FrmEmple", 1, "A", nullptr, nullptr, "U", "uno"});
    d.GenerarSqlForma();
    DataSet &e = *d.QryGnConot();
    DataSet &n = *d.QryGnNotas();
    n.edit();
    // Adding an employee is refused with Abort while the note is in edit, so cancel ends that edit
    // first.
    EXPECT_THROW(e.append(), Abort); // not while the note itself is being edited
    n.cancel();
    e.append();
    e.fieldByName(QStringLiteral("COD_EMPL"))->setValue(1001);
    // Setting COD_EMPL fills COD_EMPR from that employee's company and RMT_NOTA from the current
    // note.
    EXPECT_EQ(texto(e, "COD_EMPR"), QStringLiteral("1"));
    EXPECT_EQ(texto(e, "RMT_NOTA"), QStringLiteral("1"));
    e.post();
    EXPECT_EQ(w.count(QStringLiteral("SELECT COUNT(*) FROM GN_CONOT WHERE RMT_NOTA = 1 AND COD_EMPR = 1")), 1);
    EXPECT_EQ(e.state(), DataSetState::Browse);
    // After the post, the row shows the employee's name through DtfNmbEmpleado.
    EXPECT_EQ(texto(e, "DtfNmbEmpleado"), QStringLiteral("PEREZ ANA"));
}

} // namespace

namespace {

TEST_F(NotasReglas, AFileTheServerRefusesStaysBeingTypedUntilItIsSaved)
{
    w.nota({"FrmEmple", 1, "A", nullptr, nullptr, "U", "uno"});
    w.archivo("FrmEmple", 1, QStringLiteral("/tmp/uno.txt"));
    d.GenerarSqlForma();
    DataSet &files = *d.QryGnNfile();
    // A new file row takes the current note's number and ACT_ESTA "A" at append.
    files.append();
    EXPECT_EQ(texto(files, "RMT_NOTA"), QStringLiteral("1"));
    EXPECT_EQ(texto(files, "ACT_ESTA"), QStringLiteral("A"));
    files.fieldByName(QStringLiteral("RUT_FILE"))->setValue(QStringLiteral("/tmp/uno.txt")); // already listed: the key refuses it
    files.fieldByName(QStringLiteral("DES_FILE"))->setValue(QStringLiteral("repetido"));
    // The path is already listed for this note, so the save is refused without an exception. The
    // row stays in edit with what was typed, and the table keeps one file.
    files.post();
    EXPECT_TRUE(files.inEditMode());
    EXPECT_EQ(texto(files, "DES_FILE"), QStringLiteral("repetido"));
    EXPECT_EQ(w.count(QStringLiteral("SELECT COUNT(*) FROM GN_NFILE")), 1);

    files.fieldByName(QStringLiteral("RUT_FILE"))->setValue(QStringLiteral("/tmp/otro.txt"));
    // Only the path changes; the description typed before is saved with it.
    files.post();
    EXPECT_EQ(files.state(), DataSetState::Browse);
    EXPECT_EQ(w.count(QStringLiteral("SELECT COUNT(*) FROM GN_NFILE WHERE DES_FILE = 'repetido'")), 1);
    EXPECT_EQ(files.recordCount(), 2);
    // Nothing is left pending once the second post succeeds.
    EXPECT_EQ(d.QryGnNfile()->changeCount(), 0);
}

} // namespace
