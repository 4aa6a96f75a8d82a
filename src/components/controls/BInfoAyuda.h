#pragma once
// Label links of a data screen: clicking a linked label starts another program of the suite, opens a
// web page or addresses a library of the suite, each with a filter built from the current record so
// the target opens on the same data. The label's focus control is its buddy; a data-aware buddy names
// its DataSource and DataField. Links and key definitions are owned by the component; the labels are
// watched, not owned.
#include "platform/appserver/SiblingLibraries.h"

#include <QLabel>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <memory>
#include <vector>

namespace brisel {
class DataSet;
class Field;
}

/// One link: a label and its target.
class TInfoAyudaControls {
public:
    static std::unique_ptr<TInfoAyudaControls> crear(QLabel *pOBjectoLabel, const QString &pPath, const QString &pParametros,
                                                     int pHandleTareas);

    QPointer<QLabel> ObjetoLabel;
    QString Path;       ///< a program command line, a web address ("HTTP" in any case) or a library file
    QString Parametros; ///< for a library target: the text handed to it
    int HandleTareas = 0;
};

class TBInfoAyuda : public QObject {
    Q_OBJECT
public:
    explicit TBInfoAyuda(QObject *owner = nullptr);
    ~TBInfoAyuda() override;

    /// Replaces every link: one per label that is exactly a QLabel, with the path of the same index,
    /// when both lists have the same length; then wires them.
    void AsignarEventosMouseDown(const QList<QLabel *> &labels, const QVariantList &paths);
    /// Adds links: for every element whose first item is not null, the path (item 0) and the
    /// parameters (item 1) for the label of the same index; then wires them.
    void AsignarEventosMouseDownDLL(const QList<QLabel *> &labels, int pHandleTareas, const QList<QVariantList> &values);
    /// Pairs the ";"-separated column names with the ";"-separated fields into the label's key definition.
    void CrearLlavesInformacion(const QString &pStringCampos, const QString &pStringLlaves, QLabel *PLblInfo);
    void GenerarInfoLabels(QLabel *pLabel, const QString &pPath, const QString &pParametros, int pHandleTareas);
    /// Hand cursor, blue under the mouse, and a left click that runs the label's links.
    void AsignarEventosMouseControls();

    int count() const { return int(m_links.size()); }
    const TInfoAyudaControls *link(int i) const { return m_links.at(std::size_t(i)).get(); }
    /// The key definition stored for a label ("name,field;" pairs), empty when none.
    QString keyDefinition(const QLabel *label) const { return m_keys.value(label); }

    /// The filter a click on `label` hands to its targets.
    QString filterFor(QLabel *label) const;
    /// Runs every link of `label` (what a left click does). Throws brisel::Exception for a web link
    /// without the parameters library.
    void followLinks(QLabel *label);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void removeLinks();
    void follow(const TInfoAyudaControls &link, const QString &filter, brisel::DataSet *ds);

    std::vector<std::unique_ptr<TInfoAyudaControls>> m_links;
    QMap<const QLabel *, QString> m_keys;
    brisel::SiblingLibrary m_srLocal{QStringLiteral("bsvsrlocal")};
    quint8 FByIntervalo = 0;
    quint8 gByPunteroCola = 0;
};
