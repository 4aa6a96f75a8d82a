#pragma once
// The older level dialog: a whole organisation tree at once (every position, active or not) in a
// data-aware tree; accepting a position fills gLoNiveles with it and its level codes. The caller
// gives the query its server and provider before EjecutarNiveles.
#include "components/controls/BSDBTree.h"

#include <QDialog>

class QPushButton;
class SClientDataSet;
namespace brisel {
class DataSource;
}

class TfrmNiveles : public QDialog {
    Q_OBJECT
public:
    explicit TfrmNiveles(QWidget *owner = nullptr);
    ~TfrmNiveles() override;
    Q_DISABLE_COPY(TfrmNiveles)

    /// Reads the tree, builds it, shows the dialog modally and closes the query; gBoModal and the
    /// result say whether a position was accepted.
    bool EjecutarNiveles(qint16 pInEmpr, qint32 pInCodArbo, qint32 pInMaxNive, const QString &pStIdeArbo);
    /// The accept button (enabled by the rule of the current record).
    void Aceptar();

    SClientDataSet *query() const { return m_query; }
    TBSDBTree *DtrNiveles() const { return m_tree; }
    QPushButton *btnAceptar() const { return m_btnAceptar; }

private:
    void reglaAceptar();

    SClientDataSet *m_query;
    brisel::DataSource *m_source;
    TBSDBTree *m_tree;
    QPushButton *m_btnAceptar, *m_btnCancelar;
    qint32 m_maxNive = 0;
};
