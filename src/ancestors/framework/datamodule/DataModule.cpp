#include "ancestors/framework/datamodule/DataModule.h"

namespace brisel {

namespace {

// Every live data module of this package, in order of creation (main thread only).
QList<DataModule *> &liveModules()
{
    static QList<DataModule *> modules;
    return modules;
}

} // namespace

DataModule::DataModule(QObject *owner) : QObject(owner)
{
    liveModules().append(this);
}

DataModule::~DataModule()
{
    liveModules().removeOne(this);
}

QList<DataModule *> DataModule::applicationDataModules()
{
    QList<DataModule *> owned;
    const QObject *application = QCoreApplication::instance();
    if (!application)
        return owned;
    for (DataModule *module : liveModules()) {
        if (module->parent() == application)
            owned.append(module);
    }
    return owned;
}

} // namespace brisel
