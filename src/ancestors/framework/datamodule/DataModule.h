#pragma once
// Base class of the application's data modules: a non-visual container whose children are datasets,
// connections and other components. A data module owned by the application object is listed by
// applicationDataModules(), which is how the ancestor forms reach every data module when they
// translate after a change of company.
#include <QCoreApplication>
#include <QList>
#include <QObject>

namespace brisel {

class DataModule : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY(DataModule)

public:
    /// Owned by the application object unless another owner is given.
    explicit DataModule(QObject *owner = QCoreApplication::instance());
    ~DataModule() override;

    /// The live data modules whose owner is the application object, in order of creation.
    static QList<DataModule *> applicationDataModules();
};

} // namespace brisel
