#pragma once
// The list-of-values button of a query screen: the same lookup description as the validating button,
// with a server connection of the suite's connection class and no validation of its own. Its string
// lists are owned by the button; the connection and the dataset are watched, not owned.
#include "components/data/SDCOMConnection.h"
#include "platform/data/DataSet.h"

#include <QPointer>
#include <QStringList>
#include <QToolButton>
#include <functional>

class SClientDataSet;

class TBPQuery : public QToolButton {
    Q_OBJECT
    Q_PROPERTY(bool AbortOnError READ AbortOnError WRITE setAbortOnError)
    Q_PROPERTY(SDCOMConnection *Servidor READ Servidor WRITE setServidor)
    Q_PROPERTY(brisel::DataSet *DataSet READ DataSet WRITE setDataSet)
    Q_PROPERTY(QString Titulo READ Titulo WRITE setTitulo)
    Q_PROPERTY(QString AliasField READ AliasField WRITE setAliasField)
    Q_PROPERTY(QString LookUpField READ LookUpField WRITE setLookUpField)
    Q_PROPERTY(QString LookUpValue READ LookUpValue WRITE setLookUpValue)
    Q_PROPERTY(QStringList Variables READ Variables WRITE setVariables)
    Q_PROPERTY(QStringList Valores READ Valores WRITE setValores)
    Q_PROPERTY(QStringList ValoresDefault READ ValoresDefault WRITE setValoresDefault)
    Q_PROPERTY(QStringList SQL READ SQL WRITE setSQL)
    Q_PROPERTY(QStringList Destino READ Destino WRITE setDestino)
    Q_PROPERTY(QStringList Titulos READ Titulos WRITE setTitulos)
    Q_PROPERTY(QString DataBaseName READ DataBaseName WRITE setDataBaseName)
    Q_PROPERTY(QString CodigoPrograma READ CodigoPrograma WRITE setCodigoPrograma)
    Q_PROPERTY(QString CodigoUsuario READ CodigoUsuario WRITE setCodigoUsuario)
    Q_PROPERTY(bool Validate READ Validate WRITE setValidate)
public:
    /// 28 x 28, flat, two glyphs of its own, title " Lista de Valores".
    explicit TBPQuery(QWidget *owner = nullptr);
    ~TBPQuery() override;
    Q_DISABLE_COPY(TBPQuery)

    /// Empties SQL, Valores, Variables, Destino, Titulos and ValoresDefault.
    virtual void Inicializar();

    bool AbortOnError() const { return m_abort; }
    void setAbortOnError(bool on) { m_abort = on; }
    SDCOMConnection *Servidor() const { return m_servidor; }
    void setServidor(SDCOMConnection *connection) { m_servidor = connection; }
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
    const std::function<void(QObject *)> &AssignSQL() const { return m_assignSql; }
    void setAssignSQL(std::function<void(QObject *)> handler) { m_assignSql = std::move(handler); }
    const QStringList &Variables() const { return m_variables; }
    void setVariables(const QStringList &v) { m_variables = v; }
    const QStringList &Valores() const { return m_valores; }
    void setValores(const QStringList &v) { m_valores = v; }
    const QStringList &ValoresDefault() const { return m_valoresDefault; }
    void setValoresDefault(const QStringList &v) { m_valoresDefault = v; }
    const QStringList &SQL() const { return m_sql; }
    void setSQL(const QStringList &v) { m_sql = v; }
    const QStringList &Destino() const { return m_destino; }
    void setDestino(const QStringList &v) { m_destino = v; }
    const QStringList &Titulos() const { return m_titulos; }
    void setTitulos(const QStringList &v) { m_titulos = v; }
    QString DataBaseName() const { return m_dataBase; }
    void setDataBaseName(const QString &v) { m_dataBase = v; }
    QString CodigoPrograma() const { return m_codigoPrograma; }
    void setCodigoPrograma(const QString &v) { m_codigoPrograma = v; }
    QString CodigoUsuario() const { return m_codigoUsuario; }
    void setCodigoUsuario(const QString &v) { m_codigoUsuario = v; }
    bool Validate() const { return m_validate; }
    void setValidate(bool on) { m_validate = on; }

private:
    bool m_abort = false;
    QPointer<SDCOMConnection> m_servidor;
    QPointer<brisel::DataSet> m_dataSet;
    QString m_titulo;
    QString m_aliasField;
    QString m_lookupField;
    QString m_lookupValue;
    std::function<void(QObject *)> m_assignSql;
    QStringList m_variables;
    QStringList m_valores;
    QStringList m_valoresDefault;
    QStringList m_sql;
    QStringList m_destino;
    QStringList m_titulos;
    QString m_dataBase;
    QString m_codigoPrograma;
    QString m_codigoUsuario;
    bool m_validate = false;
};

namespace BPQuery {

/// Creates this unit's shared dataset when some form has a TBPQuery with Validate on and tag 0;
/// it hooks no field.
void Instalar_Validacion();
/// That dataset (nullptr before).
SClientDataSet *sharedDataSet();

} // namespace BPQuery
