#pragma once
// The base form of the three ancestor forms: the language road (the program's dictionary for the
// company's or the user's language, then translation of the form and the application's data modules),
// remote functions through the server's `Generic`, a run-time option dialog, a company's currency
// symbol, a client dataset's parameters as a dictionary, the pending-changes guard, the linked-libraries
// dialog and small helpers for controls and texts.
//
// Every form has its own lists: the run-time components (gRntmComps), the detail datasets of the Excel
// export (gExportarConDetalle) and the audit components of the detail datasets (gDtsLogsDeta). They are
// freed with the form; what they hold but do not own is only watched.
#include "ancestors/framework/base/BDatasetLogList.h"
#include "ancestors/framework/base/CliAncestroLists.h"

#include <QColor>
#include <QHash>
#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>

class QTabWidget;
class SClientDataSet;
class SDCOMConnection;
class TBsCmbCodigo;
class TBLngDefi;

namespace brisel {
class DataSet;
class RemoteConnection;
} // namespace brisel

/// One parameter value of a statement: the value and the variant type code it is sent as.
class TBParams {
public:
    QVariant VAL_PARA;
    /// 256 string, 2 16-bit integer, 3 32-bit integer, 11 Boolean, 5 double, 7 date, 12 variant.
    qint16 TIP_DATO = 12;
};

/// Parameter values by parameter name.
using TBDiccParams = QHash<QString, TBParams>;

class TFrmCliAncestro : public QMainWindow {
    Q_OBJECT
    Q_DISABLE_COPY(TFrmCliAncestro)

public:
    /// Name of the run-time translator in gRntmComps.
    static constexpr const char *kRuntimeTranslatorName = "BLngDefiBrisel";
    /// Text of a remote-function call that failed without a text of the server's.
    static constexpr const char *kRemoteFunctionError = "Error al llamar la función remota ";

    explicit TFrmCliAncestro(QWidget *parent = nullptr);
    ~TFrmCliAncestro() override;

    // ---- lists of the form
    /// The run-time components of this form; made with the form, never null.
    TBListComponents *gRntmComps() const;
    /// The detail datasets of this form's Excel export; null until the first ExportarConDetalle_Agregar.
    TBDatasetToExportList *gExportarConDetalle() const;
    /// The audit components of this form's detail datasets; null until createDtsLogsDeta.
    TBDatasetLogList *gDtsLogsDeta() const;
    /// Makes gDtsLogsDeta with this form as the owner of its audit components and `codUsua` as their
    /// user (an earlier list is freed; its audit components stay with the form).
    TBDatasetLogList *createDtsLogsDeta(const QString &codUsua);

    // ---- language road
    /// Reads the company's language code (0 without a row or value) and loads that language's document
    /// of the program (AsignarIdioma). Nothing without a dataset. A failure to read from the server
    /// propagates; the service's failures do not.
    void InicLanguage(SClientDataSet *pCdsTemporal, qint16 gSmCodEmpr, const QString &gStNombProg);
    /// The same with the user's language code (the user code compared without regard to case).
    void InicLanguage(SClientDataSet *pCdsTemporal, const QString &gStCodiUsua, const QString &gStNombProg);
    /// Translates a form with the run-time translator, then with every other translator this form owns.
    void Traducir(QWidget *aForm);
    /// The same for a data module.
    void Traducir(QObject *aDataModule);

    // ---- remote functions
    /// ExecRemoteFunctionTS over the connection.
    int ExecRemoteFunction(SDCOMConnection *DCOMConn, const QString &FunctionName, const QVariant &pDataIn,
                           QVariant &pDataOut, QString &pStError);
    /// Calls the server's `Generic` with the function name followed by the items of `pDataIn` (when it is
    /// a variant array). `pDataOut` gets the results after the error text (an empty array when none),
    /// `pStError` the server's error text. Returns the server's status; a failure of the call gives 1 and,
    /// when the server gave no text, "Error al llamar la función remota '<name>'\r\nError: <message>".
    static int ExecRemoteFunctionTS(SDCOMConnection *DCOMConn, const QString &FunctionName, const QVariant &pDataIn,
                                    QVariant &pDataOut, QString &pStError);
    static int ExecRemoteFunctionTS(brisel::RemoteConnection *DCOMConn, const QString &FunctionName,
                                    const QVariant &pDataIn, QVariant &pDataOut, QString &pStError);

    // ---- dialogs and data helpers
    /// A modal choice among `aOptions` (the item `aItemIndex` preselected when in range); the chosen
    /// index, or -1 when cancelled or nothing is chosen.
    int InputOptionSelect(const QString &aCaption, const QStringList &aOptions, int aItemIndex,
                          const QString &aGroupCaption);
    /// The trimmed currency symbol of the company; empty when it has none.
    QString ObtenerSimboloMoneda(SClientDataSet *pCdsTemporal, qint16 gSmCodEmpr);
    /// A new dictionary of the client dataset's parameters into `pDiccParams` (the caller's); without
    /// parameters (or without a client dataset) the dictionary is freed and left empty.
    void ObtenerDiccParams(brisel::DataSet *pDataset, std::unique_ptr<TBDiccParams> &pDiccParams);
    /// Raises BriselException while the dataset is in edit or insert state.
    void ValidarDtsState(brisel::DataSet *pDtsValidar);

    // ---- the one road before an action closes or re-opens the screen's data
    /// How an action meets changes the user typed and did not save.
    enum class PendingChanges {
        Ask,   ///< the user answers the question (on a form that is on screen)
        Refuse ///< no one can be asked (a timer, a call from code): the action is refused with the message
    };
    /// The question of the road (Sí saves, No discards, Cancelar stays).
    static QString pendingChangesQuestion();
    /// Before an action closes or re-opens the screen's datasets (pendingChangesDataSets()): the controls
    /// write the text still typed in them, then the changes not saved are saved or dropped as the user
    /// answers. True when the action may go on: nothing was pending, it was saved, or the user chose to
    /// drop it. False when the user cancelled or the save was refused (its message shown): records,
    /// states and typed values are as they were. With `Refuse`, or on a form that is not on screen,
    /// pending changes raise BriselException instead of a question.
    bool resolvePendingChanges(PendingChanges how = PendingChanges::Ask);
    /// The road at an action's entry: a silent abort when the action must not go on.
    void ensureNoPendingChanges(PendingChanges how = PendingChanges::Ask);
    /// The road before a company change chosen in `companies`: when the change must not go on, the list
    /// goes back to the company still in force (`inForce`), so the list and the working company agree.
    void ensureNoPendingChangesForCompany(TBsCmbCodigo *companies, const QString &inForce);
    /// The datasets whose typed changes an action of the screen would lose: the detail datasets of this
    /// form's lists; each ancestor puts its own master or process dataset in front.
    virtual QList<brisel::DataSet *> pendingChangesDataSets() const;
    /// Registers a detail dataset for the Excel export (gExportarConDetalle is made when needed).
    void ExportarConDetalle_Agregar(brisel::ClientDataSet *aDataSet, const QString &aTitulo,
                                    TBDatasetToExportItem::BeforeExportEvent aOnBeforeExport = {});
    /// Removes and frees the dataset's entry; nothing when it has none.
    void ExportarConDetalle_Eliminar(brisel::ClientDataSet *aDataSet);

    // ---- helpers
    /// Item `ValIndex` (from 0) of a variant array unless missing, empty or null; else `DefaultValue`
    /// unless that is empty or null; else null.
    static QVariant ValOfVarArray(const QVariant &Value, int ValIndex, const QVariant &DefaultValue);
    static QVariant ValOfVarArray(const QVariant &Value, int ValIndex);
    /// Centres the control horizontally in the parent (and vertically with `doVertical`).
    static void CenterControl(QWidget *aControl, QWidget *aParent, bool doVertical);
    /// Enables or disables the control and everything inside it, painting each one's background with
    /// one of the colours (an invalid colour leaves it unchanged).
    static void PropagateEnable(QWidget *aControl, bool Value, const QColor &aClEnabled, const QColor &aClDisabled);
    static void PropagateEnable(const QList<QWidget *> &aControls, bool Value, const QColor &aClEnabled,
                                const QColor &aClDisabled);
    /// Hides every tab with `HideTabs`, activates page `aPageIndex` when it exists, then shows or hides
    /// the active page's tab.
    static void SetPageControlTab(QTabWidget *aPageControl, int aPageIndex, bool ActivePageTabVisible, bool HideTabs);
    /// The part of `S` between the first `A` and the first `B` after it, with the markers when
    /// `IncludeAB`. "[BOF]" and "[EOF]" stand for the start and the end; a missing marker gives "".
    QString CopyFromTo(const QString &S, const QString &A, const QString &B, bool IncludeAB) const;

public slots:
    /// Shows the linked-libraries dialog modally, owned by this form, and frees it.
    void verDlgDependInfo(QObject *sender = nullptr);

protected:
    /// Loads the language's document of the program from the translation service (the first "EML"
    /// address of GN_WEBSE) into the run-time translator and this form's translators. A language 0 or
    /// below, or no address, takes their documents away (the next Traducir puts the designed texts
    /// back); the service's failures change nothing.
    void AsignarIdioma(SClientDataSet *pCdsTemporal, qint16 aLanguage, const QString &aProgram);

private:
    TBLngDefi *runtimeTranslator() const;
    /// Takes the document from every translator, so the next translation restores the designed texts.
    void clearTranslators();
    QList<TBLngDefi *> ownTranslators() const;

    struct Private;
    std::unique_ptr<Private> d;
};
