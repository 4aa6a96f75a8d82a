// The non-visual components are created in a screen's constructor with the form as parent (no
// palette holds them): each needs a parent-only constructor and its published values as properties,
// so that code, the translator and the tools that read properties by name find them.
#include "components/controls/BAccessExport.h"
#include "components/controls/BInfoAyuda.h"
#include "components/controls/MapiControl.h"
#include "components/controls/ScExcelExport.h"
#include "components/data/BDatasetLog.h"
#include "components/data/BLngDefi.h"
#include "components/data/BLogCampo.h"
#include "components/data/BsAnalExpr.h"
#include "components/data/MathParser.h"
#include "components/data/PBJustOne.h"
#include "components/data/SClientDataSet.h"
#include "components/data/SDCOMConnection.h"
#include "components/data/SDataSource.h"
#include "components/data/SDatabase.h"
#include "components/data/SProvider.h"
#include "components/data/SQuery.h"
#include "components/data/TvFrxDBComponents.h"

#include <QMetaProperty>
#include <gtest/gtest.h>
#include <type_traits>

namespace {

// The fold is true only when each type can be built from a QObject pointer alone. Explicit
// constructors count, and an empty pack gives true.
template <class... T>
constexpr bool allParentOnly = (std::is_constructible_v<T, QObject *> && ...);

// A class that needs more than its parent to construct breaks the build here rather than failing
// at run time.
static_assert(allParentOnly<SDatabase, SQuery, SProvider, SDCOMConnection, SClientDataSet, SDataSource, TBsAnalExpr,
                            TscExcelExport, TBAccessExport, TBDatasetLog, TBInfoAyuda, TBLogCampo, TMathParser, TPBJustOne,
                            TBLngDefi, TTvFrxDBComponents, TMapiControl>,
              "every non-visual component is created with its owner alone");

// Pairs a class's static metaobject with the property names it must publish.
struct Published {
    // Points at the class's static metaobject, so no instance is created.
    const QMetaObject *meta;
    // Each name is looked up as written, so case must match the declared property.
    QStringList names;
};

} // namespace

// Checks names through metaobjects only, covering inherited properties as well, because
// indexOfProperty searches superclasses too.
TEST(NonVisualComponents, PublishedValuesAreProperties)
{
    // Only the metaobjects are read: the single-instance guard, for one, acts when it is created.
    const Published table[] = {
        {&SDatabase::staticMetaObject, {"SProgramName", "SUser", "SPassword", "STransac", "SIsolationLevel"}},
        {&SQuery::staticMetaObject, {"SMainTable", "Company", "Criteria", "SortCriteria", "SLogSQL", "SPasswordDataBaseLog"}},
        {&SProvider::staticMetaObject, {"SAuditoria", "SProgramName", "SIPcliente", "SMaquinaCliente", "SPasswordDataBaseLog"}},
        {&SDCOMConnection::staticMetaObject, {"ServerGUIDNet", "ServerNameNet", "PublicKeyToken"}},
        {&SClientDataSet::staticMetaObject,
         {"AutoApply", "Company", "Criteria", "SortCriteria", "SMainTable", "SAuditFields", "DebugMode", "SQL", "CommandText",
          "ProviderName", "RemoteServer"}},
        {&SDataSource::staticMetaObject, {"SNavigator", "DataSet", "AutoEdit"}},
        {&TBsAnalExpr::staticMetaObject, {"Expresion", "Mensajes", "TipVariable", "ValTipoDato", "MensajeErr"}},
        {&TscExcelExport::staticMetaObject, {"Campos", "Dataset", "ExcelVisible", "FileName", "WorkSheetTitle", "ShowExcelAfterExport"}},
        {&TBAccessExport::staticMetaObject, {"Campos", "Dataset"}},
        {&TBDatasetLog::staticMetaObject, {"DataSet", "Enabled", "CloseTime", "FieldsToReportOnEdit"}},
        {&TBLogCampo::staticMetaObject, {"RemoteServer", "DataSet", "Enabled", "CloseTime", "FieldsToReportOnEdit"}},
        {&TMathParser::staticMetaObject, {"ParseString"}},
        {&TBLngDefi::staticMetaObject, {"JsonText", "Controles"}},
        {&TTvFrxDBComponents::staticMetaObject, {"DefaultDatabase"}},
        {&TMapiControl::staticMetaObject,
         {"Profile", "Password", "ResolveName", "Subject", "Body", "FromName", "FromAdress", "Recipients", "CopyTo",
          "BlindCopyTo", "AttachedFiles", "DisplayFileName", "ShowDialog"}},
    };
    // indexOfProperty returns -1 for an absent name. Each failure reports class and property, and
    // the loop goes on to list every missing one.
    for (const Published &p : table) {
        for (const QString &name : p.names)
            EXPECT_GE(p.meta->indexOfProperty(name.toLatin1().constData()), 0) << p.meta->className() << "::" << qPrintable(name);
    }
    // Secrets are never written with a form's stored properties.
    for (const auto &[meta, name] : {std::pair{&SDatabase::staticMetaObject, "SPassword"}, {&TMapiControl::staticMetaObject, "Password"},
                                     {&SQuery::staticMetaObject, "SPasswordDataBaseLog"}}) {
        // The plain char names reach indexOfProperty directly, with no conversion needed.
        const int i = meta->indexOfProperty(name);
        // ASSERT stops the test, because property(-1) would return an invalid property.
        ASSERT_GE(i, 0);
        // isStored reflects the STORED flag; tools that write a form's properties skip entries
        // where it is false.
        EXPECT_FALSE(meta->property(i).isStored()) << meta->className() << "::" << name;
    }
}
