// The grid model over a data source: shows, edits and posts rows.
#include "platform/data/ClientDataSet.h"
#include "platform/data/DataSetModel.h"
#include "support/Support.h"
#include "FakeAppServer.h"

#include <QSignalSpy>
#include <QTableView>
#include <gtest/gtest.h>

using namespace brisel;

TEST(DataSetModelGrid, ShowsEditsAndPostsARow)
{
    test::FormatSettingsGuard guard;
    auto server = std::make_shared<test::FakeAppServer>();
    server->packets["DtsPEmple"] = test::employees();
    ClientDataSet ds;
    ds.setProviderName("DtsPEmple");
    ds.setAppServer(server);
    ds.open();
    ds.fieldByName("NOM_EMPL")->setDisplayLabel("Nombre");
    ds.fieldByName("SAL_BASI")->setVisible(false);
    DataSource source;
    source.setDataSet(&ds);
    DataSetModel model(&source);
    QTableView view;
    view.setModel(&model);
    view.show();

    ASSERT_EQ(model.rowCount(), 3);
    ASSERT_EQ(model.columnCount(), 3);
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), "Nombre");
    EXPECT_EQ(model.data(model.index(1, 1)).toString(), "LUIS");
    EXPECT_EQ(model.data(model.index(0, 2)).toString(), "31/01/2020");

    // editing row 2 moves the dataset there, edits and posts
    ASSERT_TRUE(model.setData(model.index(1, 2), "15/07/2021"));
    EXPECT_EQ(ds.state(), DataSetState::Browse);
    EXPECT_EQ(ds.recNo(), 2);
    EXPECT_EQ(ds.fieldByName("FEC_INGR")->value(), QVariant(QDate(2021, 7, 15)));
    EXPECT_EQ(ds.changeCount(), 1);
    EXPECT_EQ(model.data(model.index(1, 2)).toString(), "15/07/2021");

    // a change made through the dataset shows in the model
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    ds.first();
    ds.edit();
    ds.fieldByName("NOM_EMPL")->setAsString("ANITA");
    EXPECT_GE(changed.count(), 1);
    EXPECT_EQ(model.data(model.index(0, 1)).toString(), "ANITA");
    ds.post();

    // inserting shows an extra row until cancelled
    ds.append();
    EXPECT_EQ(model.rowCount(), 4);
    ds.cancel();
    EXPECT_EQ(model.rowCount(), 3);

    // a bad text is refused, reported and leaves the record as it was
    EXPECT_FALSE(model.setData(model.index(2, 2), "not a date"));
    EXPECT_EQ(model.lastError(), QStringLiteral("El valor 'not a date' no es válido para %1.")
                                     .arg(ds.fields().at(2)->displayName()));
    EXPECT_EQ(ds.state(), DataSetState::Browse);

    // without AutoEdit the grid does not start edits
    source.setAutoEdit(false);
    EXPECT_FALSE(model.flags(model.index(0, 1)).testFlag(Qt::ItemIsEditable));
    EXPECT_FALSE(model.setData(model.index(0, 1), "X"));
    EXPECT_EQ(ds.fieldByName("NOM_EMPL")->asString(), "ANITA");

    ds.close();
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.columnCount(), 0);
}

// An insert in front of the current record shows an empty row there; the record it pushed down still
// shows its own values.
TEST(DataSetModelGrid, InsertInFrontKeepsTheNextRecordVisible)
{
    test::FormatSettingsGuard guard;
    auto server = std::make_shared<test::FakeAppServer>();
    server->packets["DtsPEmple"] = test::employees();
    ClientDataSet ds;
    ds.setProviderName("DtsPEmple");
    ds.setAppServer(server);
    ds.open();
    DataSource source;
    source.setDataSet(&ds);
    DataSetModel model(&source);
    const int nameColumn = 1;
    const QString first = model.data(model.index(0, nameColumn)).toString();
    const QString second = model.data(model.index(1, nameColumn)).toString();
    ASSERT_FALSE(first.isEmpty());

    ds.first();
    ds.insert();
    ASSERT_EQ(model.rowCount(), 4);
    EXPECT_EQ(model.data(model.index(0, nameColumn)).toString(), "");
    EXPECT_EQ(model.data(model.index(1, nameColumn)).toString(), first);
    EXPECT_EQ(model.data(model.index(2, nameColumn)).toString(), second);
    ds.cancel();
    EXPECT_EQ(model.data(model.index(0, nameColumn)).toString(), first);
}
