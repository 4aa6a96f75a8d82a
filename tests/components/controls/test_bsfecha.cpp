// The date picker and the date and clock buttons: the picked date reaches the bound field only when
// the data source may edit it, a cancel gives "Unknown", and the picker starts from the field's date
// or today.
#include "components/controls/BsFecha.h"
#include "components/controls/BsHora.h"
#include "components/controls/DatePicker.h"
#include "platform/core/Clock.h"
#include "platform/core/FormatSettings.h"
#include "platform/data/ClientDataSet.h"
#include "platform/data/DataSource.h"
#include "platform/data/Field.h"
#include "support/Support.h"

#include <QCalendarWidget>
#include <QTest>
#include <gtest/gtest.h>

using brisel::DataSetState;
using brisel::FieldType;

namespace {

const QDate kToday(2024, 3, 15);

// A record with a date and a text field, a data source and a date button bound to the date.
struct BsFechaBound : ::testing::Test {
    brisel::test::FormatSettingsGuard format;
    brisel::test::ScriptedDialogs dialogs;
    brisel::ClientDataSet dataSet;
    brisel::DataSource source;
    TBsFecha button;
    QDate shownAt; // the date the last picker opened on

    BsFechaBound()
    {
        brisel::setClock([] { return QDateTime(kToday, QTime(10, 0)); });
        dataSet.fieldDefs().add("FEC_INGR", FieldType::Date, 0);
        dataSet.fieldDefs().add("NOM_EMPL", FieldType::String, 40);
        dataSet.createDataSet();
        dataSet.appendRecord({QDate(2020, 1, 31), QString("abc")});
        source.setDataSet(&dataSet);
        button.setDataSource(&source);
        button.setDatField("FEC_INGR");
    }
    ~BsFechaBound() override { brisel::setClock({}); }

    // The next picker chooses `date` (or is cancelled when it is null).
    void pick(const QDate &date)
    {
        dialogs.modalHandlers.push_back([this, date](QDialog *dialog) {
            auto *calendar = dialog->findChild<QCalendarWidget *>();
            shownAt = calendar->selectedDate();
            EXPECT_EQ(BriselDate, dialog);
            if (!date.isValid())
                return int(QDialog::Rejected);
            calendar->setSelectedDate(date);
            return int(QDialog::Accepted);
        });
    }
    QDate stored() const { return dataSet.fieldByName("FEC_INGR")->asDate(); }
};

} // namespace

TEST_F(BsFechaBound, ChoosingADateFillsTheBoundField)
{
    QDate seenByHost;
    QObject::connect(&button, &TBsFecha::clicked, [&] { seenByHost = stored(); });
    pick(QDate(2024, 5, 20));
    button.click();
    EXPECT_EQ(shownAt, QDate(2020, 1, 31)); // starts from the field's date
    EXPECT_EQ(stored(), QDate(2024, 5, 20));
    EXPECT_EQ(dataSet.state(), DataSetState::Edit);
    EXPECT_EQ(button.Fecha(), "20/05/2024");
    EXPECT_EQ(seenByHost, QDate(2024, 5, 20)); // the host's handler runs after the pick
    EXPECT_EQ(BriselDate, nullptr);
    EXPECT_EQ(dialogs.shown.first().caption, "Brisel Calendario");
}

TEST_F(BsFechaBound, WritesOnlyWhenTheDataSourceMayEdit)
{
    struct Case {
        const char *name;
        bool autoEdit;
        DataSetState state;
        bool written;
    };
    const Case cases[] = {
        {"auto edit while browsing", true, DataSetState::Browse, true},
        {"no auto edit while browsing", false, DataSetState::Browse, false},
        {"no auto edit while editing", false, DataSetState::Edit, false},
        {"no auto edit while inserting", false, DataSetState::Insert, true},
    };
    for (const Case &c : cases) {
        if (dataSet.inEditMode())
            dataSet.cancel();
        source.setAutoEdit(c.autoEdit);
        if (c.state == DataSetState::Edit)
            dataSet.edit();
        if (c.state == DataSetState::Insert)
            dataSet.insert();
        const QDate before = stored();
        pick(QDate(2023, 7, 4));
        button.click();
        EXPECT_EQ(stored(), c.written ? QDate(2023, 7, 4) : before) << c.name;
        EXPECT_EQ(button.Fecha(), "04/07/2023") << c.name;
    }
}

TEST_F(BsFechaBound, CancelGivesUnknownAndTheNextPickStartsToday)
{
    pick({});
    button.click();
    EXPECT_EQ(button.Fecha(), "Unknown");
    EXPECT_EQ(stored(), QDate(2020, 1, 31));
    EXPECT_EQ(dataSet.state(), DataSetState::Browse);

    // Unbound, the button starts from Fecha: "Unknown" and empty mean today.
    button.setDataSource(nullptr);
    pick({});
    button.click();
    EXPECT_EQ(shownAt, kToday);
    button.setFecha("01/02/2021");
    pick(QDate(2021, 2, 3));
    button.click();
    EXPECT_EQ(shownAt, QDate(2021, 2, 1));
    EXPECT_EQ(button.Fecha(), "03/02/2021");

    // A field holding something that is not a date opens on today.
    button.setDataSource(&source);
    button.setDatField("NOM_EMPL");
    pick({});
    button.click();
    EXPECT_EQ(shownAt, kToday);
}

TEST_F(BsFechaBound, BlankShortDateFormatBecomesTheSuitesOwn)
{
    brisel::formatSettings().shortDateFormat = " ";
    pick(QDate(2024, 12, 1));
    button.click();
    EXPECT_EQ(brisel::formatSettings().shortDateFormat, "dd/MM/yyyy");
    EXPECT_EQ(button.Fecha(), "01/12/2024");
    // A format that is set is left as it is.
    brisel::formatSettings().shortDateFormat = "yyyy-mm-dd";
    pick(QDate(2024, 12, 2));
    button.click();
    EXPECT_EQ(button.Fecha(), "2024-12-02");
    EXPECT_EQ(stored(), QDate(2024, 12, 2));
}

TEST_F(BsFechaBound, FreedDataSourceLeavesTheButtonsUnbound)
{
    TBsHora hora;
    auto *transient = new brisel::DataSource;
    transient->setDataSet(&dataSet);
    hora.setDataSource(transient);
    hora.setDatField("FEC_INGR");
    button.setDataSource(transient);
    EXPECT_EQ(hora.Field(), dataSet.findField("FEC_INGR"));
    delete transient;
    EXPECT_EQ(hora.DataSource(), nullptr);
    EXPECT_EQ(hora.Field(), nullptr);
    EXPECT_EQ(button.DataSource(), nullptr);
    EXPECT_EQ(hora.size(), QSize(28, 28));
    // The clock button does nothing of its own on a click.
    hora.click();
    EXPECT_TRUE(dialogs.shown.isEmpty());
}

TEST(DatePicker, GetDateCutsToTheGivenLength)
{
    brisel::test::FormatSettingsGuard format;
    brisel::test::ScriptedDialogs dialogs;
    dialogs.modalHandlers.push_back([](QDialog *d) {
        d->findChild<QCalendarWidget *>()->setSelectedDate(QDate(2022, 8, 9));
        return int(QDialog::Accepted);
    });
    TBriselDate picker;
    QString text = "09/08/2022";
    picker.GetDate(text, 5);
    EXPECT_EQ(text, "09/08");
    EXPECT_EQ(FechaStr, "09/08/2022");
    dialogs.modalHandlers.push_back([](QDialog *d) {
        d->findChild<QToolButton *>("btnCerrar")->click();
        return d->result();
    });
    picker.GetDate(text, 255);
    EXPECT_EQ(text, "Unknown");
}
