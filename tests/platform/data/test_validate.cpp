// A field's validate handler: a refusal keeps the old value, unless the handler itself chose the
// value to leave behind (a lookup that clears an unknown code before refusing it).
#include "platform/core/Exceptions.h"
#include "platform/data/ClientDataSet.h"
#include "FakeAppServer.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace brisel;

namespace {

struct Fixture {
    std::shared_ptr<test::FakeAppServer> server = std::make_shared<test::FakeAppServer>();
    ClientDataSet ds;
    Field *name = nullptr;
    Fixture()
    {
        // The fake server answers the "DtsPEmple" provider with the employees packet.
        server->packets["DtsPEmple"] = test::employees();
        ds.setProviderName("DtsPEmple");
        ds.setAppServer(server);
        ds.open();
        name = ds.fieldByName("NOM_EMPL");
        // The dataset is left in Edit so each setValue goes through validation; NOM_EMPL starts as
        // "ANA".
        ds.edit();
    }
};

} // namespace

TEST(FieldValidate, RefusalOutcomes)
{
    struct Case {
        const char *what;
        bool clearInside;
        bool refuse;
        QVariant expected;
        bool changeRuns;
    };
    // Each case gives: whether the handler clears the field, whether it refuses, the value left
    // behind, and whether onChange runs.
    const Case cases[] = {
        {"accepted", false, false, QString("PEDRO"), true},
        {"refused keeps old", false, true, QString("ANA"), false},
        {"cleared then refused stays null", true, true, QVariant(), false},
        {"cleared then accepted stays null", true, false, QVariant(), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh fixture for each case, so one case's edit does not carry into the next.
        Fixture fx;
        int validateCalls = 0;
        int changeCalls = 0;
        fx.name->onValidate().set([&](Field &f) {
            ++validateCalls;
            if (c.clearInside)
                f.clear();
            // Refusing throws Abort out of setValue.
            if (c.refuse)
                brisel::abort();
        });
        fx.name->onChange().set([&](Field &) { ++changeCalls; });
        QSignalSpy spy(&fx.ds, &DataSet::recordChanged);
        if (c.refuse)
            EXPECT_THROW(fx.name->setValue(QString("PEDRO")), Abort);
        else
            fx.name->setValue(QString("PEDRO"));
        EXPECT_EQ(validateCalls, 1) << "a value set inside the handler is not validated again";
        EXPECT_EQ(fx.name->value(), c.expected);
        EXPECT_EQ(changeCalls, c.changeRuns ? 1 : 0);
        // recordChanged and modified() follow either an accepted value or a clear made inside the
        // handler; a clear followed by a refusal still counts as a change.
        EXPECT_EQ(spy.count() > 0, c.changeRuns || c.clearInside);
        EXPECT_EQ(fx.ds.modified(), c.changeRuns || c.clearInside);
    }
}

TEST(FieldValidate, OtherFieldSetInsideHandlerIsValidatedNormally)
{
    Fixture fx;
    Field *date = fx.ds.fieldByName("FEC_INGR");
    int dateValidations = 0;
    date->onValidate().set([&](Field &) { ++dateValidations; });
    fx.name->onValidate().set([&](Field &) {
        date->clear();
        brisel::abort();
    });
    EXPECT_THROW(fx.name->setValue(QString("X")), Abort);
    // The date was validated once: only the field under validation skips the second check, while
    // other fields set inside its handler go through theirs.
    EXPECT_EQ(dateValidations, 1);
    EXPECT_TRUE(date->isNull());
    EXPECT_EQ(fx.name->value(), QVariant(QString("ANA")));
}
