#pragma once
// The list-of-values button placed beside a code field, and the validation it installs: once
// installed, every code typed into a field named by a validating button is looked up with the
// button's query, and a code that finds no row is refused. The list window a click opens belongs to
// the screen. The string lists are owned by the button; the server connection and the dataset are
// watched, not owned. The table of validating buttons and the dataset that runs every check are
// application-wide and live until the application ends.
#include "platform/data/DataSet.h"
#include "platform/data/DataSetEvent.h"
#include "platform/data/RemoteConnection.h"

#include <QPointer>
#include <QStringList>
#include <QToolButton>
#include <functional>

class SClientDataSet;
class TBPField;

/// A notification with its sender (the button).
using TBPNotifyEvent = std::function<void(QObject *Sender)>;

class TBPField : public QToolButton {
    Q_OBJECT
    Q_PROPERTY(bool AbortOnError READ AbortOnError WRITE setAbortOnError)
    Q_PROPERTY(brisel::RemoteConnection *Servidor READ Servidor WRITE setServidor)
    Q_PROPERTY(brisel::DataSet *DataSet READ DataSet WRITE setDataSet)
    Q_PROPERTY(QString Titulo READ Titulo WRITE setTitulo)
    Q_PROPERTY(QString AliasField READ AliasField WRITE setAliasField)
    Q_PROPERTY(QString LookUpField READ LookUpField WRITE setLookUpField)
    Q_PROPERTY(QString LookUpValue READ LookUpValue WRITE setLookUpValue)
    Q_PROPERTY(QStringList Variables READ Variables WRITE setVariables)
    Q_PROPERTY(QStringList Valores READ Valores WRITE setValores)
    Q_PROPERTY(QStringList SQL READ SQL WRITE setSQL)
    Q_PROPERTY(QStringList Destino READ Destino WRITE setDestino)
    Q_PROPERTY(QStringList Titulos READ Titulos WRITE setTitulos)
    Q_PROPERTY(QString DataBaseName READ DataBaseName WRITE setDataBaseName)
    Q_PROPERTY(bool Validate READ Validate WRITE setValidate)
public:
    /// 24 x 21, two glyphs of its own, title " Lista de Valores ".
    explicit TBPField(QWidget *owner = nullptr);
    ~TBPField() override;
    Q_DISABLE_COPY(TBPField)

    /// Empties SQL, Valores, Variables, Destino and Titulos.
    virtual void Inicializar();

    bool AbortOnError() const { return m_abort; }
    void setAbortOnError(bool on) { m_abort = on; }
    brisel::RemoteConnection *Servidor() const { return m_servidor; }
    void setServidor(brisel::RemoteConnection *connection) { m_servidor = connection; }
    brisel::DataSet *DataSet() const { return m_dataSet; }
    void setDataSet(brisel::DataSet *dataSet) { m_dataSet = dataSet; }
    QString Titulo() const { return m_titulo; }
    void setTitulo(const QString &v) { m_titulo = v; }
    QString AliasField() const { return m_aliasField; }
    void setAliasField(const QString &v) { m_aliasField = v; }
    QString LookUpField() const { return m_lookupField; }
    void setLookUpField(const QString &v) { m_lookupField = v; }
    QString LookUpValue() const { return m_lookupValue; }
    void setLookUpValue(const QString &v) { m_lookupValue = v; }
    /// Called before each check with the button as sender, so the screen can set the query.
    const TBPNotifyEvent &AssignSQL() const { return m_assignSql; }
    void setAssignSQL(TBPNotifyEvent handler) { m_assignSql = std::move(handler); }
    const QStringList &Variables() const { return m_variables; }
    void setVariables(const QStringList &v) { m_variables = v; }
    const QStringList &Valores() const { return m_valores; }
    void setValores(const QStringList &v) { m_valores = v; }
    const QStringList &SQL() const { return m_sql; }
    void setSQL(const QStringList &v) { m_sql = v; }
    const QStringList &Destino() const { return m_destino; }
    void setDestino(const QStringList &v) { m_destino = v; }
    const QStringList &Titulos() const { return m_titulos; }
    void setTitulos(const QStringList &v) { m_titulos = v; }
    QString DataBaseName() const { return m_dataBase; }
    void setDataBaseName(const QString &v) { m_dataBase = v; }
    bool Validate() const { return m_validate; }
    void setValidate(bool on) { m_validate = on; }

    /// The validated field's own handlers, kept while the validation is installed.
    brisel::FieldEvent &keptOnValidate() { return m_onValidate; }
    brisel::FieldEvent &keptOnChange() { return m_onChange; }

    /// Hooks the first Destino field of every validating button of every form, numbering the buttons
    /// from 1 in form creation order. A wrong description, or more than 30 validating buttons, shows
    /// its message and ends the application (nothing further is hooked). Fields hooked by an earlier
    /// call keep their handlers and are only renumbered.
    void Conectar_Eventos();
    /// Checks a button's description; shows the first fault as an error box and gives false.
    static bool Validar_Parametros(TBPField &button);
    /// Runs the button's kept validate handler, then its kept change handler, for `field`.
    static void Ejecutar_Eventos(TBPField &button, brisel::Field &field);

private:
    bool m_abort = false;
    QPointer<brisel::RemoteConnection> m_servidor;
    QPointer<brisel::DataSet> m_dataSet;
    QString m_titulo;
    QString m_aliasField;
    QString m_lookupField;
    QString m_lookupValue;
    TBPNotifyEvent m_assignSql;
    QStringList m_variables;
    QStringList m_valores;
    QStringList m_sql;
    QStringList m_destino;
    QStringList m_titulos;
    QString m_dataBase;
    brisel::FieldEvent m_onValidate;
    brisel::FieldEvent m_onChange;
    bool m_validate = false;
};

namespace BPField {

/// Most validating buttons an application may have.
inline constexpr int kMaxButtons = 30;
/// A field tag at or above this passes the value through unchecked (the screen filling it itself).
inline constexpr int kPassThroughTag = 1000;

/// Finds over the application's forms (creation order) the first validating button with tag 0,
/// runs its Conectar_Eventos and creates the shared validation dataset; nothing without one.
void Instalar_Validacion();

/// Validating buttons installed by the last installation.
int installedCount();
/// The button under `number` (1 .. installedCount()), or nullptr.
TBPField *installedButton(int number);
/// The dataset that runs every check (nullptr before the first installation).
SClientDataSet *validationDataSet();

} // namespace BPField
