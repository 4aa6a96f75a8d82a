#pragma once
// A tree view built from a self-referencing dataset: each record is a node under the record whose
// key its parent-key field holds, starting from the records whose parent is Inicio. The tree follows
// the dataset (rebuilt when its records change, the current record's node selected on a scroll) and
// moves the dataset to the node clicked. The dataset's own filter is given back after every build.
// The data source is watched, not owned; the default images are the tree's own.
#include "platform/data/DataSource.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QTreeWidget>

class TBSDBTree : public QTreeWidget {
    Q_OBJECT
    Q_PROPERTY(brisel::DataSource *DataSource READ DataSource WRITE setDataSource)
    Q_PROPERTY(QString Inicio READ Inicio WRITE setInicio)
    Q_PROPERTY(QString CampoLlave MEMBER FCampoLlave)
    Q_PROPERTY(QString CampoBusqueda MEMBER FCampoBusqueda)
    Q_PROPERTY(QString CampoDespliegue MEMBER FCampoDespliegue)
    Q_PROPERTY(QString CampoImagen MEMBER FCampoImagen)
    Q_PROPERTY(bool OnDemand MEMBER FBoOnDemand)
public:
    /// The node data role holding the record's key (an integer).
    static constexpr int IdRole = Qt::UserRole + 1;

    explicit TBSDBTree(QWidget *owner = nullptr);
    ~TBSDBTree() override;
    Q_DISABLE_COPY(TBSDBTree)

    brisel::DataSource *DataSource() const { return m_dataSource; }
    void setDataSource(brisel::DataSource *source);
    QString Inicio() const { return FInicio; }
    /// A new start rebuilds the tree while the dataset is open.
    void setInicio(const QString &inicio);

    /// Rebuilds every node (skipped while a build or a click is under way).
    void Construir();
    /// Adds a child `Nombre` with key `ID` under the node of `IDPadre` (the selected node when none).
    QTreeWidgetItem *InsertarNodo(int ID, int IDPadre, const QString &Nombre);
    /// The first node whose key is `id` (nullptr when none).
    QTreeWidgetItem *nodoDe(int id) const;

    QString FCampoLlave, FCampoBusqueda, FCampoDespliegue, FCampoImagen;
    bool FBoOnDemand = false;

private:
    void bindDataSet();
    void CrearArbol(const QString &key, QTreeWidgetItem *parent, int depth, QSet<QString> &onPath);
    template <class Key, class ParentOf, class KeyOf>
    void buildFamilies(const QString &key, QTreeWidgetItem *parent, int depth, QSet<QString> &onPath, ParentOf parentOf, KeyOf keyOf);
    void seguirRegistro();
    void moverDataSet();
    void renombrar(brisel::Field *field);
    QString keyText(const QVariant &v) const;

    QPointer<brisel::DataSource> m_dataSource;
    QPointer<brisel::DataSet> m_dataSet;
    QList<QMetaObject::Connection> m_links;
    QString FInicio;
    int Profundidad = 0;
    bool Construyendo = false;
    bool Clicking = false;
    QString gStFiltro;
    QList<QIcon> FImagenDefa; ///< the default images, drawn at the first build
    QList<std::pair<QString, QTreeWidgetItem *>> FLevels; ///< key text of each node, in build order
};
