// Code combo and list boxes: text shown, code used; the data-aware box shows and stores the code of
// a field through a data source.
#include "components/controls/BsCmbCodigo.h"
#include "components/controls/BsListCodigo.h"
#include "components/controls/DBCmbCodigoBox.h"
#include "platform/core/Exceptions.h"
#include "platform/data/ClientDataSet.h"
#include "platform/data/DataSource.h"
#include "platform/data/Field.h"
#include "support/Support.h"

#include <QFocusEvent>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

using brisel::DataSetState;
using brisel::FieldType;

TEST(CodeBoxes, CodesFollowTheItemsByPosition)
{
    TBsCmbCodigo combo;
    TBsListCodigo list;
    QStringList codes{"A", "I"};
    combo.setItems({"Activo", "Inactivo", "Pensionado"});
    list.setItems({"Activo", "Inactivo", "Pensionado"});
    combo.setCodigos(codes);
    list.setCodigos(codes);
    codes[0] = "X"; // the setter copied the list
    combo.setCurrentIndex(1);
    list.setCurrentRow(0);
    EXPECT_EQ(combo.codigoActual(), "I");
    EXPECT_EQ(list.codigoActual(), "A");
    EXPECT_EQ(combo.indexOfCodigo("I"), 1);
    EXPECT_EQ(list.Items(), QStringList({"Activo", "Inactivo", "Pensionado"}));

    // An item without a code raises the list's index error; so does no selection at all.
    try {
        combo.codigo(2);
        ADD_FAILURE() << "no error";
    } catch (const brisel::ListIndexError &e) {
        EXPECT_EQ(e.message(), "List index out of bounds (2)");
    }
    EXPECT_THROW(list.codigo(2), brisel::ListIndexError);
    combo.setCurrentIndex(-1);
    EXPECT_THROW(combo.codigoActual(), brisel::ListIndexError);
}

namespace {

// An in-memory dataset with one code field, bound to a code box.
struct BoundBox {
    brisel::ClientDataSet dataSet;
    brisel::DataSource source;
    TDBCmbCodigoBox box;

    explicit BoundBox(const QString &code, FieldType type = FieldType::String,
                      TDBCmbCodigoBox::TComboBoxStyle style = TDBCmbCodigoBox::csDropDownList)
    {
        dataSet.fieldDefs().add("IND_ACTI", type, 1);
        dataSet.createDataSet();
        dataSet.appendRecord({code});
        source.setDataSet(&dataSet);
        box.setStyle(style);
        box.setItems({"Activo", "Inactivo"});
        box.setCodigos({"A", "I"});
        box.setDataSource(&source);
        box.setDataField("IND_ACTI");
    }
    QString stored() const { return dataSet.fieldByName("IND_ACTI")->asString(); }
};

} // namespace

TEST(CodeBoxes, DataAwareBoxShowsTheTextOfTheStoredCode)
{
    BoundBox b("I");
    EXPECT_EQ(b.box.currentText(), "Inactivo");
    EXPECT_EQ(b.box.Field(), b.dataSet.findField("IND_ACTI"));

    b.dataSet.edit();
    b.dataSet.fieldByName("IND_ACTI")->setAsString("X"); // a code missing from Codigos
    EXPECT_EQ(b.box.currentIndex(), -1);
    b.dataSet.fieldByName("IND_ACTI")->setAsString("A");
    EXPECT_EQ(b.box.currentText(), "Activo");
    b.dataSet.cancel();
    EXPECT_EQ(b.box.currentText(), "Inactivo");

    // New items or codes show the field again.
    b.box.setCodigos({"I", "A"});
    EXPECT_EQ(b.box.currentText(), "Activo");
    b.box.setItems({"Uno", "Dos"});
    EXPECT_EQ(b.box.currentText(), "Uno");

    // Without a field, nothing shows.
    b.box.setDataField("NO_EXISTE");
    EXPECT_EQ(b.box.currentIndex(), -1);

    EXPECT_EQ(b.box.paintControl()->displayText("A", QLocale()), "Dos");
    EXPECT_EQ(b.box.paintControl()->displayText("Z", QLocale()), "");
}

TEST(CodeBoxes, DataAwareBoxStoresTheCodeOfTheChoice)
{
    BoundBox b("I");
    QTest::keyClick(&b.box, Qt::Key_Up); // "Activo", chosen by the user
    EXPECT_EQ(b.dataSet.state(), DataSetState::Edit);
    EXPECT_EQ(b.box.currentText(), "Activo");
    EXPECT_TRUE(b.box.modified());
    b.dataSet.post();
    EXPECT_EQ(b.stored(), "A");

    // Escape drops the choice and shows the field's value again.
    QTest::keyClick(&b.box, Qt::Key_Down);
    EXPECT_EQ(b.box.currentText(), "Inactivo");
    QTest::keyClick(&b.box, Qt::Key_Escape);
    EXPECT_EQ(b.box.currentText(), "Activo");
    b.dataSet.post();
    EXPECT_EQ(b.stored(), "A");

    // Leaving the control writes the choice.
    QTest::keyClick(&b.box, Qt::Key_Down);
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(&b.box, &out);
    EXPECT_EQ(b.dataSet.fieldByName("IND_ACTI")->asString(), "I");
    EXPECT_FALSE(b.box.modified());
}

TEST(CodeBoxes, DataAwareBoxWritesAnEmptyTextWithoutSelection)
{
    BoundBox b("A", FieldType::String, TDBCmbCodigoBox::csDropDown);
    EXPECT_TRUE(b.box.lineEdit()->isReadOnly()); // the edit part waits for the dataset's edit
    QTest::keyClicks(&b.box, "x");
    EXPECT_EQ(b.dataSet.state(), DataSetState::Edit);
    EXPECT_FALSE(b.box.lineEdit()->isReadOnly());
    b.box.lineEdit()->selectAll();
    QTest::keyClicks(b.box.lineEdit(), "Otro");
    EXPECT_TRUE(b.box.modified());
    b.dataSet.post();
    EXPECT_TRUE(b.stored().isEmpty());
}

TEST(CodeBoxes, DataAwareBoxRespectsWhatCannotBeEdited)
{
    BoundBox b("I");
    b.dataSet.setReadOnly(true);
    QTest::keyClick(&b.box, Qt::Key_Up); // ignored: the dataset cannot be edited
    EXPECT_EQ(b.box.currentText(), "Inactivo");
    EXPECT_EQ(b.dataSet.state(), DataSetState::Browse);
    b.dataSet.setReadOnly(false);

    b.box.setReadOnly(true);
    QTest::keyClick(&b.box, Qt::Key_Up);
    EXPECT_EQ(b.box.currentText(), "Inactivo");
    b.box.setReadOnly(false);

    // A numeric field refuses letters typed into the edit part.
    BoundBox n("1", FieldType::Integer, TDBCmbCodigoBox::csDropDown);
    n.box.setCodigos({"1", "2"});
    n.dataSet.edit();
    n.box.lineEdit()->clear();
    QTest::keyClicks(&n.box, "x");
    EXPECT_EQ(n.box.lineEdit()->text(), "");

    // The simple style cannot be chosen while the data source is fixed.
    b.box.setDataSourceFixed(true);
    try {
        b.box.setStyle(TDBCmbCodigoBox::csSimple);
        ADD_FAILURE() << "no error";
    } catch (const brisel::DatabaseError &e) {
        EXPECT_EQ(e.message(), "Valor no asignado");
    }
    EXPECT_EQ(b.box.Style(), TDBCmbCodigoBox::csDropDownList);
}

TEST(CodeBoxes, DataAwareBoxKeepsTheFocusWhenWritingFails)
{
    brisel::test::ScriptedDialogs dialogs;
    BoundBox b("A");
    b.box.setCodigos({"A"}); // "Inactivo" has no code
    QTest::keyClick(&b.box, Qt::Key_Down);
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(&b.box, &out);
    ASSERT_EQ(dialogs.texts(), QStringList({"List index out of bounds (1)"}));
    EXPECT_TRUE(b.box.modified()); // the choice is still pending
    EXPECT_EQ(b.stored(), "A");
    EXPECT_THROW(b.dataSet.post(), brisel::ListIndexError);
}
