#pragma once
// The political-division picker: countries, departments, municipalities and localities of the
// suite's addresses in a tree loaded level by level from the server, with a name search. Created for
// one pick by the division button (or a screen), shown modally and freed.
#include "components/controls/LazyTreeModel.h"
#include "platform/appserver/AppServer.h"

#include <QDialog>
#include <QSet>

class QLineEdit;
class QPushButton;
class QToolButton;
class QTreeView;
class SClientDataSet;

/// The record of a node: kind ('P' country, 'D' department, 'M' municipality, 'L' locality) and its
/// codes (those below its own level are 0).
struct TDivNodo {
    QChar Tipo;
    qint16 Pais = 0, Dpto = 0, Mpio = 0, Loca = 0;
    QString Nombre;
};
Q_DECLARE_METATYPE(TDivNodo)

class TFrmPolitica : public QDialog {
    Q_OBJECT
public:
    explicit TFrmPolitica(QWidget *owner = nullptr);
    ~TFrmPolitica() override;
    Q_DISABLE_COPY(TFrmPolitica)

    /// Points every query at `server` (provider "DtsPTemporal"), loads the countries, positions the
    /// tree on the given codes and shows the picker modally. Accepted on a municipality or locality:
    /// the four codes become that node's and the result is true; cancelled: all four are 0 and the
    /// result is false. Server errors are thrown.
    bool CapturaDivision2(brisel::AppServerPtr server, qint16 &Pais, qint16 &Dpto, qint16 &Mpio, qint16 &Loca);

    /// Loading: the countries as top nodes, in name order (the list of added codes starts empty).
    void Cargar();
    /// Adds the missing children of `node` (each child once, however often the node is opened).
    void AgregarNodos(brisel::LazyTreeNode *node);
    /// Focuses and opens the path to the given codes, stopping at the first code below 1 or the
    /// first level not found.
    void Ubicar(qint16 pais, qint16 dpto, qint16 mpio, qint16 loca);
    /// The node of a kind with these codes (the codes below the kind's level are ignored).
    brisel::LazyTreeNode *BuscarPadre(QChar tipo, qint16 pais, qint16 dpto, qint16 mpio, qint16 loca) const;

    /// Search and next match (as the buttons and Enter do). Messages go to the dialog service.
    void Buscar();
    void BuscarSiguiente();
    /// The "&Aceptar" button: closes with OK on a municipality or locality.
    void Aceptar();
    /// A double click on `node` (the acceptance rule for localities and municipalities).
    void DobleClick(brisel::LazyTreeNode *node);

    brisel::LazyTreeNode *focused() const;
    void focusNode(brisel::LazyTreeNode *node, bool select);
    static TDivNodo nodo(const brisel::LazyTreeNode *node) { return node->data.value<TDivNodo>(); }

    QTreeView *tree() const { return m_tree; }
    brisel::LazyTreeModel *model() const { return m_model; }
    QLineEdit *filtro() const { return m_filtro; }
    QToolButton *btnBuscar() const { return m_btnBuscar; }
    QToolButton *btnSiguiente() const { return m_btnSiguiente; }
    QPushButton *btnAceptar() const { return m_btnAceptar; }

    bool gBoLocalidad = false;
    qint16 gSmTmpPais = 0, gSmTmpDpto = 0, gSmTmpMpio = 0;

private:
    void openQuery(SClientDataSet *q, const QList<std::pair<QString, qint16>> &params);
    brisel::LazyTreeNode *addDivision(brisel::LazyTreeNode *parent, const TDivNodo &d);
    void expandNode(brisel::LazyTreeNode *node);
    bool textMatches(const brisel::LazyTreeNode *node, const QString &upper) const;

    SClientDataSet *CdsGnPaise, *QryDptos, *QryMpios, *QryLocal, *QryBuscar;
    QSet<qint64> m_added; ///< codes of the nodes added so far
    brisel::LazyTreeModel *m_model;
    QTreeView *m_tree;
    QLineEdit *m_filtro;
    QToolButton *m_btnBuscar, *m_btnSiguiente;
    QPushButton *m_btnAceptar, *m_btnCancelar;
};
