// The selection dialog's decisions without a display: the accept rules, the ordering list, the
// filters handed back and the saved selections (.vqd files per screen class).
#include "components/controls/BQBELogic.h"
#include "platform/core/Exceptions.h"
#include "platform/core/IniFile.h"
#include "support/Support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The four descriptors the logic tests share: code, name, a date row (D) at index 2 and a field
// already prefixed with its table.
TListaArCampos sampleCampos()
{
    return {
        {"COD_EMPL", "Código", "I", ""},
        {"NOM_EMPL", "Nombre", "S", ""},
        {"FEC_INGR", "Fecha de ingreso", "D", ""},
        {"A.COD_CARGO", "Cargo", "S", ""},
    };
}

// setNameOwner picks the history folder and setRestringe the accept rule; both are set before
// start, which builds the four rows with dd/mm/yyyy as the date placeholder.
QbeLogic startedLogic(const QString &owner = "TFrmEmpleados", bool restringe = false)
{
    QbeLogic logic;
    logic.setNameOwner(owner);
    logic.setRestringe(restringe);
    logic.start(sampleCampos(), 4, "dd/mm/yyyy");
    return logic;
}

// A file that cannot be opened reads as an empty array.
QByteArray fileText(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &content)
{
    // Creates the parent folders first, so a screen folder need not exist yet; ASSERT is allowed
    // because this helper returns void.
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
}

} // namespace

TEST(QbeLogic, DateRowsShowThePlaceholderAndTakePickedDates)
{
    brisel::test::FormatSettingsGuard guard;
    TListaArCampos campos = sampleCampos();
    // A value kept in a descriptor becomes that row's starting criterion.
    campos[1].lStValoCampo = "PEREZ"; // remembered from the last use
    QbeLogic logic;
    logic.start(campos, 4, "dd/mm/yyyy");
    EXPECT_EQ(logic.rows().at(1).criterion, "PEREZ");
    // An empty date row shows the placeholder, while other empty rows stay empty.
    EXPECT_EQ(logic.rows().at(2).criterion, "dd/mm/yyyy");
    EXPECT_EQ(logic.rows().at(0).criterion, "");
    EXPECT_EQ(logic.rows().at(3).fieldReference, "A.COD_CARGO");

    // A picked date replaces the bare placeholder; after an operator it is quoted.
    EXPECT_EQ(logic.criterionWithDate(2, "05/06/2024"), "05/06/2024");
    logic.rows()[2].criterion = "between";
    EXPECT_EQ(logic.criterionWithDate(2, "05/06/2024"), "between '05/06/2024'");

    // The menu changes how dates are written, not the placeholder.
    logic.setFormatoFecha("yyyy-&mm-dd");
    // The '&' of a menu caption is dropped, so the menu's text can be passed as it comes.
    EXPECT_EQ(logic.formatoFecha(), "yyyy-mm-dd");
    // limpiar resets date rows to the placeholder given to start, not to the new date format, and
    // empties every other row.
    logic.limpiar();
    EXPECT_EQ(logic.rows().at(2).criterion, "dd/mm/yyyy");
    EXPECT_EQ(logic.rows().at(1).criterion, "");

    // findRow matches part of a description regardless of case and returns -1 when no row matches.
    EXPECT_EQ(logic.findRow("FECHA"), 2);
    EXPECT_EQ(logic.findRow("carg"), 3);
    EXPECT_EQ(logic.findRow("nada"), -1);
}

TEST(QbeLogic, AcceptRules)
{
    brisel::test::FormatSettingsGuard guard;
    using V = QbeLogic::Verdict;
    struct Case {
        const char *name;
        bool restringe;
        bool filtersChecked;
        QStringList criteria; // per row of sampleCampos
        QStringList orden;
        V expected;
    };
    // Under restriction, only a real criterion accepts. Blanks, the placeholder, or a placeholder
    // only partly replaced all count as nothing, and a checked filter box does not help. Without
    // restriction, an empty grid or only an ordering asks before selecting everything, while a
    // status box or a date accepts. A criterion the builder rejects, or an ordering on a field no
    // descriptor names, is Refused with a message.
    const Case cases[] = {
        {"restricted, nothing typed", true, false, {"", "", "", ""}, {}, V::Restricted},
        {"restricted, only the date placeholder", true, false, {"", "", "dd/mm/yyyy", ""}, {}, V::Restricted},
        {"restricted, half-typed date", true, false, {"", "", "12/mm/yyyy", ""}, {}, V::Restricted},
        {"restricted, blanks only", true, false, {"  ", "", "dd/mm/yyyy", ""}, {}, V::Restricted},
        {"restricted, a filter box does not fill the grid", true, true, {"", "", "", ""}, {}, V::Restricted},
        {"restricted, a criterion", true, false, {"25", "", "dd/mm/yyyy", ""}, {}, V::Accept},
        {"unrestricted, nothing typed", false, false, {"", "", "dd/mm/yyyy", ""}, {}, V::AskAll},
        {"unrestricted, an ordering still selects all", false, false, {"", "", "", ""}, {"NOM_EMPL - ASC"}, V::AskAll},
        {"unrestricted, a status box checked", false, true, {"", "", "", ""}, {}, V::Accept},
        {"unrestricted, a date", false, false, {"", "", "01/02/2024", ""}, {}, V::Accept},
        {"a criterion the builder refuses", false, false, {"> 1; DROP TABLE X", "", "", ""}, {}, V::Refused},
        {"an ordering on a field of no descriptor", false, false, {"25", "", "", ""}, {"CLAVE - ASC"}, V::Refused},
    };
    for (const Case &c : cases) {
        QbeLogic logic = startedLogic("TFrm", c.restringe);
        for (int i = 0; i < c.criteria.size(); ++i)
            logic.rows()[i].criterion = c.criteria.at(i);
        logic.orden() = c.orden;
        // check receives whether any filter box is checked; the rows and the ordering come from
        // the logic itself.
        const QbeLogic::Check check = logic.check(c.filtersChecked);
        EXPECT_EQ(check.verdict, c.expected) << c.name;
        if (c.expected == V::Restricted) {
            EXPECT_EQ(check.message, "Query Restringido a Filtrar Siempre") << c.name;
        }
        if (c.expected == V::AskAll) {
            EXPECT_EQ(check.message, "Consulta Todos los Registros ?") << c.name;
        }
        if (c.expected == V::Refused) {
            EXPECT_FALSE(check.message.isEmpty()) << c.name;
        }
    }
}

TEST(QbeLogic, BuildsTheConditionIntoTheDescriptors)
{
    brisel::test::FormatSettingsGuard guard;
    QbeLogic logic = startedLogic();
    logic.setTabla("A.");
    logic.rows()[0].criterion = "> 25";
    logic.rows()[1].criterion = "PEREZ";
    logic.orden() = {"NOM_EMPL - DESC"};
    TListaArCampos campos = sampleCampos();
    const QString condition = logic.buildCondition(campos);
    // The condition is " where " and each filled row in parentheses joined by " and ". The
    // setTabla prefix goes before COD_EMPL and NOM_EMPL, and the integer row keeps its operator.
    // The string row is matched with UPPER and like, the placeholder row is skipped, and the
    // ordering is appended.
    EXPECT_EQ(condition, " where  (A.COD_EMPL > 25) and (UPPER(A.NOM_EMPL) like UPPER('PEREZ')) order by A.NOM_EMPL DESC");
    // The criteria are written into the descriptors passed in, with the date row's placeholder
    // kept as is.
    EXPECT_EQ(campos[0].lStValoCampo, "> 25");
    EXPECT_EQ(campos[2].lStValoCampo, "dd/mm/yyyy");
}

TEST(QbeLogic, OrderingKeepsOneItemPerWholeFieldName)
{
    QbeLogic logic = startedLogic();
    // addOrder refuses an empty name and a field already listed, whatever the direction or case.
    // Whole names are compared, so COD_EMPLEADO counts as a separate field.
    EXPECT_TRUE(logic.addOrder("COD_EMPL", false));
    EXPECT_FALSE(logic.addOrder("COD_EMPL", true));
    EXPECT_FALSE(logic.addOrder("cod_empl", false));
    // Names that share their first eight characters are different fields.
    EXPECT_TRUE(logic.addOrder("COD_EMPLEADO", true));
    EXPECT_TRUE(logic.addOrder("A.COD_CARGO", false));
    EXPECT_FALSE(logic.addOrder("A.COD_CARGO", false));
    EXPECT_FALSE(logic.addOrder("", false));
    // Items are stored as "FIELD - ASC" or "FIELD - DESC", in the order they were added.
    EXPECT_EQ(logic.orden(), QStringList({"COD_EMPL - ASC", "COD_EMPLEADO - DESC", "A.COD_CARGO - ASC"}));

    // setOrderDirection rewrites only the direction part of the item at that index.
    logic.setOrderDirection(0, true);
    logic.setOrderDirection(1, false);
    EXPECT_EQ(logic.orden().mid(0, 2), QStringList({"COD_EMPL - DESC", "COD_EMPLEADO - ASC"}));

    // The move functions return the item's new index and leave the first and last items in place.
    // Moving index 2 up gives COD_EMPL, A.COD_CARGO, COD_EMPLEADO; moving index 0 down then puts
    // A.COD_CARGO first.
    EXPECT_EQ(logic.moveOrderUp(0), 0); // the first stays
    EXPECT_EQ(logic.moveOrderDown(2), 2); // the last stays
    EXPECT_EQ(logic.moveOrderUp(2), 1);
    EXPECT_EQ(logic.orden(), QStringList({"COD_EMPL - DESC", "A.COD_CARGO - ASC", "COD_EMPLEADO - ASC"}));
    EXPECT_EQ(logic.moveOrderDown(0), 1);
    EXPECT_EQ(logic.orden().first(), "A.COD_CARGO - ASC");
    // removeOrder(0) drops A.COD_CARGO; index 7 is past the end and changes nothing.
    logic.removeOrder(0);
    logic.removeOrder(7);
    EXPECT_EQ(logic.orden(), QStringList({"COD_EMPL - DESC", "COD_EMPLEADO - ASC"}));
    // orderField returns the text before " - ", or empty text when there is no separator.
    EXPECT_EQ(QbeLogic::orderField("A.X - DESC"), "A.X");
    EXPECT_EQ(QbeLogic::orderField("A.X"), "");
}

TEST(QbeLogic, FiltersHandedBack)
{
    // Each of the six status boxes gives one letter, kept in box order: boxes 0, 2 and 5 give
    // "APR", and no checked box gives empty text.
    EXPECT_EQ(QbeLogic::lettersOf({true, false, true, false, false, true}), "APR");
    EXPECT_EQ(QbeLogic::lettersOf({false, false, false, false, false, false}), "");
    // Twenty contract rows and nine personal rows, each with a label, matching the list sizes
    // FboGn_LlamarQBE passes.
    EXPECT_EQ(QbeLogic::contractColumns().size(), 20);
    EXPECT_EQ(QbeLogic::contractLabels().size(), 20);
    EXPECT_EQ(QbeLogic::personalColumns().size(), 9);
    EXPECT_EQ(QbeLogic::personalLabels().size(), 9);

    QbeLogic logic;
    logic.filtroContr = true;
    logic.valoresContr = QStringList(20);
    logic.filtroEmple = true;
    logic.valoresEmple = QStringList(9);
    logic.valoresEmple[8] = "123";
    // settleFilters switches off a filter whose values are all empty and keeps one that holds a
    // value.
    logic.settleFilters();
    EXPECT_FALSE(logic.filtroContr); // switched on but empty
    EXPECT_TRUE(logic.filtroEmple);
    EXPECT_EQ(logic.valoresEmple[8], "123");

    // A switch that is off hands back no values.
    logic.filtroEmple = false;
    logic.settleFilters();
    EXPECT_EQ(logic.valoresEmple[8], "");
}

TEST(QbeLogic, SavedSelectionRoundTrip)
{
    brisel::test::FormatSettingsGuard guard;
    brisel::test::TempProductFolder folder;
    QbeLogic logic = startedLogic();
    // Reading the history of a screen with no folder yields nothing and does not create the
    // folder.
    EXPECT_TRUE(logic.readHistory().isEmpty()); // no folder yet
    EXPECT_FALSE(QDir(logic.folder()).exists());

    // Each line break, whether CR LF, a lone CR or a lone LF, becomes one space, and outer blanks
    // are trimmed. So these rows are saved as "in (1, 2)" and "PEREZ GOMEZ".
    logic.rows()[0].criterion = " in (1,\r\n2)\n";
    logic.rows()[1].criterion = "PEREZ\rGOMEZ";
    logic.orden() = {"NOM_EMPL - DESC", "COD_EMPL - ASC"};
    // The first selection saved into an empty folder is SQL001, numbered with three digits.
    const QString name = logic.nuevaConsulta();
    EXPECT_EQ(name, "SQL001");
    const QString path = folder.consultasFolder() + "TFrmEmpleados/SQL001.vqd";
    EXPECT_EQ(logic.fileOf(name), path);
    const QString text = QString::fromUtf8(fileText(path));
    EXPECT_TRUE(text.contains("COD_EMPL=in (1, 2)")) << text.toStdString();
    EXPECT_TRUE(text.contains("NOM_EMPL=PEREZ GOMEZ")) << text.toStdString();
    EXPECT_TRUE(text.contains("FEC_INGR=dd/mm/yyyy")); // the placeholder is kept as shown
    EXPECT_FALSE(text.contains("A.COD_CARGO=")); // empty rows are not written
    // The file is INI-style: one key per field name under [SQL], and the ordering under [ORDER]
    // with keys 0, 1 and so on in list order.
    brisel::IniFile ini(path);
    EXPECT_EQ(ini.keys("ORDER"), QStringList({"0", "1"}));
    EXPECT_EQ(ini.readString("ORDER", "0"), "NOM_EMPL - DESC");

    // Loaded on the same screen in a later run.
    QbeLogic other = startedLogic();
    // Loading replaces every row, so row 3, absent from the file, loses this leftover text.
    other.rows()[3].criterion = "leftover";
    EXPECT_EQ(other.readHistory(), QStringList({"SQL001"}));
    EXPECT_EQ(other.consultas(), 1);
    other.cargarConsulta("SQL001");
    EXPECT_EQ(other.rows()[0].criterion, "in (1, 2)");
    EXPECT_EQ(other.rows()[1].criterion, "PEREZ GOMEZ");
    EXPECT_EQ(other.rows()[2].criterion, "dd/mm/yyyy");
    EXPECT_EQ(other.rows()[3].criterion, ""); // absent from the file
    EXPECT_EQ(other.orden(), QStringList({"NOM_EMPL - DESC", "COD_EMPL - ASC"}));

    // Another screen has its own folder.
    QbeLogic elsewhere = startedLogic("TFrmCargos");
    // Each owner name has its own folder, so TFrmCargos sees none of TFrmEmpleados' selections.
    EXPECT_TRUE(elsewhere.readHistory().isEmpty());
}

TEST(QbeLogic, LoadingScreensWhatTheFileHolds)
{
    brisel::test::FormatSettingsGuard guard;
    brisel::test::TempProductFolder folder;
    const QString path = folder.consultasFolder() + "TFrmEmpleados/Mia.vqd";
    writeFile(path, "[SQL]\r\nNOM_EMPL=PEREZ\r\nFEC_INGR=yyyy-mm-dd\r\nCLAVE=secreto\r\n"
                    "[ORDER]\r\n0=CLAVE - ASC\r\n1=NOM_EMPL - DESC\r\n2=NOM_EMPL - ASC\r\n3=COD_EMPL\r\n4=a.cod_cargo - ASC\r\n");
    // The file holds a date placeholder in another format and a key no descriptor names. Its
    // [ORDER] list has an unknown field, a repeated field, an item without a direction and a
    // lower-case prefixed name.
    QbeLogic logic = startedLogic();
    EXPECT_EQ(logic.readHistory(), QStringList({"Mia"}));
    // In the ordering, CLAVE is dropped and NOM_EMPL - DESC is kept. NOM_EMPL - ASC is dropped as
    // a repeat and COD_EMPL for lacking a direction. a.cod_cargo comes back as A.COD_CARGO, as the
    // descriptor writes it. CLAVE in [SQL] has no row and is ignored.
    logic.cargarConsulta("Mia");
    EXPECT_EQ(logic.rows()[1].criterion, "PEREZ");
    // A placeholder saved in another format becomes this run's placeholder, in the file too.
    EXPECT_EQ(logic.rows()[2].criterion, "dd/mm/yyyy");
    EXPECT_EQ(brisel::IniFile(path).readString("SQL", "FEC_INGR"), "dd/mm/yyyy");
    // Only the screen's own fields are ordered by, each once, as the screen names them.
    EXPECT_EQ(logic.orden(), QStringList({"NOM_EMPL - DESC", "A.COD_CARGO - ASC"}));

    // Loading a name that has no file throws IOError.
    EXPECT_THROW(logic.cargarConsulta("Otra"), brisel::IOError);
}

TEST(QbeLogic, NewSelectionsNeverOverwrite)
{
    brisel::test::FormatSettingsGuard guard;
    brisel::test::TempProductFolder folder;
    const QString dir = folder.consultasFolder() + "TFrmEmpleados/";
    // existing lists the files present before start; counter is what readHistory should count;
    // next is the name nuevaConsulta must choose.
    struct Case {
        const char *name;
        QStringList existing;
        int counter;
        const char *next;
    };
    // The new name is the counter plus one, stepping past any name already on disk in any case.
    // With SQL002 and SQL003, the count is 2 but SQL003 is taken, so SQL004; sql003 with X gives
    // the same. Only renamed files give SQL003.
    const Case cases[] = {
        {"two numbered and a renamed one", {"SQL001", "SQL002", "Mia"}, 3, "SQL004"},
        {"a gap before the highest", {"SQL002", "SQL003"}, 2, "SQL004"},
        {"only renamed ones", {"Enero", "Febrero"}, 2, "SQL003"},
        {"taken with another case", {"sql003", "X"}, 2, "SQL004"},
    };
    for (const Case &c : cases) {
        QDir(dir).removeRecursively();
        for (const QString &e : c.existing)
            writeFile(dir + e + ".vqd", "[SQL]\r\nNOM_EMPL=" + e.toUtf8() + "\r\n");
        QbeLogic logic = startedLogic();
        logic.readHistory();
        EXPECT_EQ(logic.consultas(), c.counter) << c.name;
        logic.rows()[1].criterion = "NUEVA";
        EXPECT_EQ(logic.nuevaConsulta(), c.next) << c.name;
        EXPECT_TRUE(QFile::exists(dir + c.next + ".vqd")) << c.name;
        for (const QString &e : c.existing)
            EXPECT_EQ(brisel::IniFile(dir + e + ".vqd").readString("SQL", "NOM_EMPL"), e) << c.name;
        EXPECT_TRUE(logic.history().contains(c.next)) << c.name;
    }
}

TEST(QbeLogic, RenameAndDelete)
{
    brisel::test::FormatSettingsGuard guard;
    brisel::test::TempProductFolder folder;
    QbeLogic logic = startedLogic();
    logic.rows()[1].criterion = "PEREZ";
    ASSERT_EQ(logic.nuevaConsulta(), "SQL001");
    ASSERT_EQ(logic.nuevaConsulta(), "SQL002");
    const QString dir = logic.folder() + "/";

    // Refused: empty or blank names, path separators, any "..", a colon, control characters, and a
    // name already in use regardless of case.
    const char *refused[] = {"", "   ", "a/b", "a\\b", "..", "x..y", "c:x", "tab\there", "line\nbreak", "SQL002", "sql002"};
    for (const char *name : refused) {
        EXPECT_THROW(logic.renombrarConsulta("SQL001", QString::fromUtf8(name)), brisel::IOError) << name;
        EXPECT_TRUE(QFile::exists(dir + "SQL001.vqd")) << name;
    }
    EXPECT_EQ(logic.history(), QStringList({"SQL001", "SQL002"}));

    // The new name is trimmed, the file keeps its content under that name, and the history item is
    // renamed in place.
    EXPECT_EQ(logic.renombrarConsulta("SQL001", "  Activos de enero  "), "Activos de enero");
    EXPECT_FALSE(QFile::exists(dir + "SQL001.vqd"));
    EXPECT_EQ(brisel::IniFile(dir + "Activos de enero.vqd").readString("SQL", "NOM_EMPL"), "PEREZ");
    EXPECT_EQ(logic.history(), QStringList({"Activos de enero", "SQL002"}));
    // Renamed to its own name: nothing to do.
    EXPECT_EQ(logic.renombrarConsulta("SQL002", "SQL002"), "SQL002");

    // A deletion that fails keeps the item and the counter.
    QFile::remove(dir + "SQL002.vqd");
    // The file is already gone, so deletion returns false and neither the counter nor the history
    // changes.
    EXPECT_FALSE(logic.borrarConsulta("SQL002"));
    EXPECT_EQ(logic.consultas(), 2);
    EXPECT_EQ(logic.history().size(), 2);
    EXPECT_TRUE(logic.borrarConsulta("Activos de enero"));
    EXPECT_EQ(logic.consultas(), 1);
    EXPECT_EQ(logic.history(), QStringList({"SQL002"}));
    EXPECT_FALSE(QFile::exists(dir + "Activos de enero.vqd"));
}

TEST(QbeLogic, OwnerFolderIsConfined)
{
    brisel::test::TempProductFolder folder;
    QbeLogic logic;
    const struct {
        const char *owner;
        const char *folder;
    } cases[] = {
        {"TFrmEmpleados", "TFrmEmpleados"},
        {"demo::TFrmNomina", "demo__TFrmNomina"},
        {"../..", "_____"},
        {"", "_"},
    };
    for (const auto &c : cases) {
        // Each character that is not kept becomes '_': "::" gives two underscores, "../.." gives
        // five and an empty owner gives one. The folder stays directly under consultasFolder().
        logic.setNameOwner(c.owner);
        EXPECT_EQ(logic.folder(), folder.consultasFolder() + c.folder) << c.owner;
    }
}

TEST(QbeLogic, FilterValuesAreCheckedBeforeTheDialogCloses)
{
    brisel::test::FormatSettingsGuard guard;
    QbeLogic logic = startedLogic();
    logic.rows()[1].criterion = "PEREZ";
    logic.filtroContr = true;
    logic.valoresContr = QStringList(20);
    // Index 1 is the second contract row, and the message counts rows from 1.
    logic.valoresContr[1] = "> 5 OR 1=1"; // "Centro de Costo"
    QbeLogic::Check c = logic.check(true);
    EXPECT_EQ(c.verdict, QbeLogic::Verdict::Refused);
    EXPECT_TRUE(c.message.startsWith("Filtro no válido en la fila 2 (Centro de Costo): ")) << c.message.toStdString();
    // A refused check builds no condition.
    EXPECT_TRUE(c.condition.isEmpty());

    // A switched-off filter is not looked at; the personal-data grid is checked the same way.
    logic.filtroContr = false;
    // With the switch off, the contract value is not examined and the check accepts.
    EXPECT_EQ(logic.check(true).verdict, QbeLogic::Verdict::Accept);
    logic.filtroEmple = true;
    logic.valoresEmple = QStringList(9);
    // An impossible date is refused, while a valid date, and plain text in the text row, pass.
    logic.valoresEmple[6] = "31/02/1990"; // "Fecha de Nacimiento"
    c = logic.check(true);
    EXPECT_EQ(c.verdict, QbeLogic::Verdict::Refused);
    EXPECT_TRUE(c.message.startsWith("Filtro no válido en la fila 7 (Fecha de Nacimiento): ")) << c.message.toStdString();
    logic.valoresEmple[6] = "01/02/1990";
    logic.valoresEmple[4] = "F"; // "Sexo": text, compared as such
    EXPECT_EQ(logic.check(true).verdict, QbeLogic::Verdict::Accept);
}

TEST(QbeLogic, SavedSelectionsRefuseLinksAndHiddenOrDisguisedNames)
{
    brisel::test::FormatSettingsGuard guard;
    brisel::test::TempProductFolder folder;
    QTemporaryDir outside;
    const QString target = outside.filePath("ajeno.vqd");
    const QByteArray original = "[SQL]\r\nNOM_EMPL=  AJENO\r\nFEC_INGR=yyyy-mm-dd\r\n";
    writeFile(target, original);
    QbeLogic logic = startedLogic();
    const QString dir = logic.folder() + "/";
    writeFile(dir + "Propia.vqd", "[SQL]\r\nNOM_EMPL=PROPIA\r\n");
    // Places a symbolic link to a file outside the folder next to a plain file, a hidden file and
    // a name holding a right-to-left override.
    ASSERT_TRUE(QFile::link(target, dir + "Enlace.vqd"));
    writeFile(dir + ".oculta.vqd", "[SQL]\r\nNOM_EMPL=OCULTA\r\n");
    writeFile(dir + QString::fromUtf8("Mal\u202Eodv.vqd"), "[SQL]\r\nNOM_EMPL=RTL\r\n");

    // Only the plain, visible, honestly named file is listed.
    EXPECT_EQ(logic.readHistory(), QStringList({"Propia"}));
    EXPECT_EQ(logic.consultas(), 1);

    // Neither read nor written through the link, whatever the caller asks.
    for (const QString &name : {QString("Enlace"), QString(".oculta"), QString::fromUtf8("Mal\u202Eodv")}) {
        // Each of these names fails to load before any row changes, and fails to rename.
        SCOPED_TRACE(name.toStdString());
        logic.rows()[1].criterion = "MIA";
        EXPECT_THROW(logic.cargarConsulta(name), brisel::IOError);
        EXPECT_EQ(logic.rows()[1].criterion, "MIA");
        EXPECT_THROW(logic.renombrarConsulta(name, "Nueva"), brisel::IOError);
    }
    // The outside file keeps its bytes, and the link is still a link.
    EXPECT_EQ(fileText(target), original);
    EXPECT_TRUE(QFileInfo(dir + "Enlace.vqd").isSymLink());

    // Names that would hide or disguise a selection are refused on rename.
    for (const char *name : {".oculta", "..x", "Mal\u202Eodv", "cero\u200Bancho", "fin\u2028linea", "\x7f"}) {
        // Leading dots, directional and zero-width characters, line separators and DEL are each
        // refused.
        EXPECT_THROW(logic.renombrarConsulta("Propia", QString::fromUtf8(name)), brisel::IOError) << name;
        EXPECT_TRUE(QFile::exists(dir + "Propia.vqd")) << name;
    }
    // A rename onto the link's name is refused too: the link stays as it is.
    EXPECT_THROW(logic.renombrarConsulta("Propia", "Enlace"), brisel::IOError);
    EXPECT_EQ(fileText(target), original);

    // A screen folder that is itself a link is not read nor written.
    QTemporaryDir elsewhere;
    writeFile(elsewhere.filePath("SQL001.vqd"), "[SQL]\r\nNOM_EMPL=X\r\n");
    // The screen folder itself is a link to an outside folder. It lists nothing, saving and
    // loading throw, and the outside folder keeps its single file.
    ASSERT_TRUE(QFile::link(elsewhere.path(), folder.consultasFolder() + "TFrmEnlazada"));
    QbeLogic linked = startedLogic("TFrmEnlazada");
    EXPECT_TRUE(linked.readHistory().isEmpty());
    EXPECT_THROW(linked.nuevaConsulta(), brisel::IOError);
    EXPECT_THROW(linked.cargarConsulta("SQL001"), brisel::IOError);
    EXPECT_EQ(QDir(elsewhere.path()).entryList(QDir::Files), QStringList({"SQL001.vqd"}));
}

TEST(QbeLogic, SavedSelectionsPastTheLimitsAreRefusedWhole)
{
    brisel::test::FormatSettingsGuard guard;
    brisel::test::TempProductFolder folder;
    QbeLogic logic = startedLogic();
    const QString dir = logic.folder() + "/";
    // One file nests 50000 parentheses inside a criterion; the next holds a 5 MiB value.
    const QByteArray deep = "[SQL]\r\nFEC_INGR=yyyy-mm-dd\r\nNOM_EMPL=ANA\r\nCOD_EMPL=> " + QByteArray(50000, '(') + "1"
        + QByteArray(50000, ')') + "\r\n[ORDER]\r\n0=NOM_EMPL - ASC\r\n";
    writeFile(dir + "Honda.vqd", deep);
    writeFile(dir + "Enorme.vqd", "[SQL]\r\nNOM_EMPL=" + QByteArray(5 * 1024 * 1024, 'A') + "\r\n");
    // Both are listed; the limits apply only when loading.
    ASSERT_EQ(logic.readHistory(), QStringList({"Enorme", "Honda"}));
    logic.rows()[0].criterion = "7";
    logic.orden() = {"COD_EMPL - DESC"};
    try {
        logic.cargarConsulta("Honda");
        FAIL() << "loaded";
    } catch (const brisel::IOError &e) {
        // The error names the row as loading sees it: row 1 with its description.
        EXPECT_TRUE(e.message().contains("fila 1 (Código)")) << e.message().left(200).toStdString();
    }
    EXPECT_THROW(logic.cargarConsulta("Enorme"), brisel::IOError);
    // Nothing of either file reached the rows, the ordering or the files themselves.
    EXPECT_EQ(logic.rows()[0].criterion, "7");
    // Loading is all or nothing, so the rows and the ordering keep the values set before.
    EXPECT_EQ(logic.rows()[1].criterion, "");
    EXPECT_EQ(logic.orden(), QStringList({"COD_EMPL - DESC"}));
    EXPECT_EQ(fileText(dir + "Honda.vqd"), deep);
    // What cannot be loaded is not saved either; saving leaves no temporary file behind.
    logic.rows()[1].criterion = QString(5000, u'A');
    // A 5000-character criterion is refused on save with QbeCriterionError, just as such input is
    // refused on load.
    EXPECT_THROW(logic.nuevaConsulta(), QbeCriterionError);
    logic.rows()[1].criterion = "ANA";
    // Two files exist, so the counter is 2 and the next name is SQL003. The listing, which
    // includes hidden files, shows that saving left no temporary file.
    EXPECT_EQ(logic.nuevaConsulta(), "SQL003");
    EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList({"Enorme.vqd", "Honda.vqd", "SQL003.vqd"}));
}
