#pragma once
// The organisation-tree picker: the trees of a kind (or one fixed tree), each position's children
// loaded when it is opened, and a search by position number or name that first loads the whole tree.
// Accepting a position gives its identifier, code, name, the names of its path and, per level number,
// the identifiers and level codes of the position and its ancestors.
#include "components/controls/LazyTreeModel.h"
#include "platform/appserver/AppServer.h"

#include <QDialog>
#include <array>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QTreeView;
class SClientDataSet;

/// The record of a position in the picker.
struct TRecDatos {
    qint32 lInRmtNive = 0;
    qint32 lInRmtAnte = 0;
    qint32 lInCodNive = 0;
    qint16 lSmNumNive = 0;
    QString lStTitulo;
};
Q_DECLARE_METATYPE(TRecDatos)

/// Organisation trees have up to eight levels; index 0 is unused by the level arrays.
inline constexpr int kMaxNivelesArbol = 8;
using TArNiveles = std::array<qint32, kMaxNivelesArbol + 1>;

class TFrmGnArbol : public QDialog {
    Q_OBJECT
public:
    /// Choose among the trees of a kind (of one company when `pCodEmpr` is not 0).
    TFrmGnArbol(QWidget *aOwner, brisel::AppServerPtr pServidor, qint16 pCodEmpr, const QString &pIdeArbo);
    /// One fixed tree.
    TFrmGnArbol(QWidget *aOwner, brisel::AppServerPtr pServidor, qint16 pCodEmpr, const QString &pIdeArbo, qint32 pCodArbo);
    ~TFrmGnArbol() override;
    Q_DISABLE_COPY(TFrmGnArbol)

    /// What showing the picker does (run once; also by the first show): reads the trees and, with a
    /// fixed tree, loads it.
    void Mostrar();
    /// Chooses the tree at a combo position and loads its top level.
    void ElegirArbol(int index);
    /// Loads the children of a position under `node` (nullptr: the top level).
    void CargarNodos(brisel::LazyTreeNode *node, qint32 rmt);
    /// Every position of the tree, level by level.
    void CargarTodosNodos();
    /// The search (button or Enter). Messages go to the dialog service.
    void Buscar();
    /// "&Aceptar".
    void Aceptar();

    qint16 Empresa() const { return gSmCodEmpr; }
    QString IdeArbol() const { return gStIdeArbo; }
    QString NomNivel() const { return gStNomNivel; }
    QString Titulo() const { return gStNomNivParent; }
    qint32 CodNive() const { return gInCodNive; }
    qint32 NivelArbol() const { return gInRmtNive; }
    qint32 Arbol() const { return gInCodArbo; }
    const TArNiveles &Niveles() const { return gArInNiveles; }
    const TArNiveles &CodNiveles() const { return gArInCodNiveles; }
    bool arbolCargado() const { return gBoArbolCargado; }

    QComboBox *cmbArbol() const { return m_cmbArbol; }
    QTreeView *tree() const { return m_tree; }
    brisel::LazyTreeModel *model() const { return m_model; }
    QCheckBox *chkBuscar() const { return m_chkBuscar; }
    QComboBox *cmbCampo() const { return m_cmbCampo; }
    QLineEdit *filtro() const { return m_filtro; }
    QGroupBox *grpBuscar() const { return m_grpBuscar; }
    static TRecDatos rec(const brisel::LazyTreeNode *n) { return n->data.value<TRecDatos>(); }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void build(brisel::AppServerPtr server, const QString &treesSql);
    void openPositions(bool byLevel, qint32 value);
    void toggleBuscar(bool on);
    void focusNode(brisel::LazyTreeNode *node);
    void campoCambiado();

    qint16 gSmCodEmpr = 0;
    QString gStIdeArbo;
    QString gStNomNivel;
    QString gStNomNivParent;
    qint32 gInCodNive = 0;
    qint32 gInRmtNive = 0;
    qint32 gInCodArbo = 0;
    TArNiveles gArInNiveles{};
    TArNiveles gArInCodNiveles{};
    bool gBoArbolCargado = false;
    brisel::LazyTreeNode *gvnNode = nullptr;

    qint16 m_codEmprParam = 0;
    qint32 m_codArboParam = 0;
    bool m_fijo = false;
    bool m_mostrado = false;
    int m_canNive = kMaxNivelesArbol;
    qint16 m_empresaArbol = 0;
    SClientDataSet *QryGnArbol, *QryNodos, *QryGnAnive;
    brisel::LazyTreeModel *m_model;
    QComboBox *m_cmbArbol;
    QTreeView *m_tree;
    QCheckBox *m_chkBuscar;
    QGroupBox *m_grpBuscar;
    QComboBox *m_cmbCampo;
    QLineEdit *m_filtro;
    QPushButton *m_btnBuscar, *m_btnAceptar, *m_btnCancelar;
};

/// The picker the level button has open (nullptr otherwise).
extern TFrmGnArbol *FrmGnArbol;
