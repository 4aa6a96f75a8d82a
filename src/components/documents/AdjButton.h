#pragma once
// The attachments button a module screen places beside a dataset: it works out the current record's
// key, opens the attachments dialog for it, shows by its glyph whether the record has attachments
// ("ADJB", else "ADJ"), refuses to delete a record that has attachments, and for records kept in the
// storage service writes the new group identifier back into the record's ADJ_GUID column.
//
// Binding takes over the dataset's AfterScroll, AfterClose and BeforeDelete: the handlers found there
// are kept and called where the button's rules say (never while the dataset is empty), and are put
// back when the button lets the dataset go while the slots still hold the button's own.
#include "platform/data/DataSet.h"
#include "platform/data/DataSetEvent.h"
#include "platform/data/RemoteConnection.h"

#include <QList>
#include <QPair>
#include <QPointer>
#include <QStringList>
#include <QToolButton>
#include <QVariant>

#include <memory>

namespace brisel::documents {
class AdjuntosGrupo;
}
class TFrmAdjuntar;
class TAdjButton;
using AdjButtonEvent = brisel::EventSlot<TAdjButton &>;

class TAdjButton : public QToolButton {
    Q_OBJECT
    Q_PROPERTY(QString Table READ Table WRITE SetTable)
    Q_PROPERTY(QString Programa READ Programa WRITE setPrograma)
    Q_PROPERTY(QStringList FieldsPrimary READ FieldsPrimary WRITE SetFFieldsPrimary)
    Q_PROPERTY(bool FieldsManual READ FieldsManual WRITE setFieldsManual)
    Q_PROPERTY(int Empresa READ Empresa WRITE setEmpresa)
    Q_PROPERTY(QString Usuario READ Usuario WRITE setUsuario)
    Q_PROPERTY(QString TipoUsuario READ TipoUsuario WRITE setTipoUsuario)
    Q_PROPERTY(int Insert READ Insert WRITE setInsert)
    Q_PROPERTY(int Update READ Update WRITE setUpdate)
    Q_PROPERTY(int Delete READ Delete WRITE setDelete)
    Q_PROPERTY(bool ModAdjuntos READ ModAdjuntos WRITE setModAdjuntos)
    Q_PROPERTY(QString FormatoFechaCR READ FormatoFechaCR WRITE setFormatoFechaCR)
    Q_PROPERTY(QString FormatoFechaBD READ FormatoFechaBD WRITE setFormatoFechaBD)
    Q_PROPERTY(QString MotorBD READ MotorBD WRITE setMotorBD)
    Q_PROPERTY(int TipoAlmacenamiento READ TipoAlmacenamiento WRITE setTipoAlmacenamiento)
    Q_PROPERTY(QString Sistema READ Sistema WRITE setSistema)
    Q_PROPERTY(QString DataBaseOrigen READ DataBaseOrigen WRITE setDataBaseOrigen)
    Q_PROPERTY(int MaximoArchivos READ MaximoArchivos WRITE setMaximoArchivos)
    Q_PROPERTY(QString Filter READ Filter WRITE setFilter)
    Q_PROPERTY(brisel::RemoteConnection *RemoteServer READ RemoteServer WRITE SetRemoteServer)
    Q_PROPERTY(brisel::DataSet *Dataset READ Dataset WRITE SetDataset)
public:
    /// 22 x 22, flat, hand cursor, glyph "ADJ", filter "Todos los archivos|*.*".
    explicit TAdjButton(QWidget *owner = nullptr);
    ~TAdjButton() override;
    Q_DISABLE_COPY(TAdjButton)

    QString Table() const { return m_table; }
    /// Stored trimmed and in upper case.
    void SetTable(const QString &value);
    QString Programa() const { return m_programa; }
    void setPrograma(const QString &v) { m_programa = v; }
    QStringList FieldsPrimary() const { return m_fieldsPrimary; }
    void SetFFieldsPrimary(const QStringList &value) { m_fieldsPrimary = value; }
    bool FieldsManual() const { return m_fieldsManual; }
    void setFieldsManual(bool v) { m_fieldsManual = v; }
    int Empresa() const { return m_empresa; }
    void setEmpresa(int v) { m_empresa = v; }
    QString Usuario() const { return m_usuario; }
    void setUsuario(const QString &v) { m_usuario = v; }
    QString TipoUsuario() const { return m_tipoUsuario; }
    void setTipoUsuario(const QString &v) { m_tipoUsuario = v; }
    int Insert() const { return m_insert; }
    void setInsert(int v) { m_insert = v; }
    int Update() const { return m_update; }
    void setUpdate(int v) { m_update = v; }
    int Delete() const { return m_delete; }
    void setDelete(int v) { m_delete = v; }
    bool ModAdjuntos() const { return m_modAdjuntos; }
    void setModAdjuntos(bool v) { m_modAdjuntos = v; }
    QString FormatoFechaCR() const { return m_formatoFechaCR; }
    void setFormatoFechaCR(const QString &v) { m_formatoFechaCR = v; }
    QString FormatoFechaBD() const { return m_formatoFechaBD; }
    void setFormatoFechaBD(const QString &v) { m_formatoFechaBD = v; }
    QString MotorBD() const { return m_motorBD; }
    void setMotorBD(const QString &v) { m_motorBD = v; }
    int TipoAlmacenamiento() const { return m_tipoAlmacenamiento; }
    void setTipoAlmacenamiento(int v) { m_tipoAlmacenamiento = v; }
    QString Sistema() const { return m_sistema; }
    void setSistema(const QString &v) { m_sistema = v; }
    QString DataBaseOrigen() const { return m_dataBaseOrigen; }
    void setDataBaseOrigen(const QString &v) { m_dataBaseOrigen = v; }
    int MaximoArchivos() const { return m_maximoArchivos; }
    void setMaximoArchivos(int v) { m_maximoArchivos = v; }
    QString Filter() const { return m_filter; }
    void setFilter(const QString &v) { m_filter = v; }
    /// Not owned; watched.
    brisel::RemoteConnection *RemoteServer() const { return m_remote; }
    void SetRemoteServer(brisel::RemoteConnection *value) { m_remote = value; }
    /// Not owned; watched. Binding takes over three events (see the header).
    brisel::DataSet *Dataset() const { return m_dataset; }
    void SetDataset(brisel::DataSet *value);

    /// The key text of the current record: the in-key fields' values in field order, joined by "_"
    /// (none before the first non-blank part). Fills the key map and the null-key flag.
    QString GetKeysOfTable();
    /// The key names joined by ";" and the key values, in the same order (from the last key map).
    QString GetNameOfKeys() const;
    QVariantList GetValuesOfKeys() const;

    /// The host's click handler, then the dialog and the write-back (raises its errors).
    virtual void Click();
    /// Runs first on a click.
    AdjButtonEvent &OnClick() { return m_onClick; }
    /// The dialog while one is open (nullptr otherwise): tests and hosts reach it through here.
    TFrmAdjuntar *FFrmAdjuntar() const { return m_dialog; }

    /// "ADJB" while the current record has attachments, else "ADJ".
    QString GlyphName() const { return m_glyphName; }
    /// The key text of the last check (gStLlave) and whether a key field was null.
    QString Llave() const { return m_llave; }
    bool NullValKeys() const { return m_nullValKeys; }

private:
    void bind();
    void unbind();
    void setGlyph(const QString &name);
    void afterScroll(brisel::DataSet &ds);
    void afterClose(brisel::DataSet &ds);
    void beforeDelete(brisel::DataSet &ds);
    /// The key text for a check: FieldsPrimary in manual mode (disables the button and raises when
    /// blank), the computed text otherwise.
    QString checkKey();
    /// Whether the current record has attachments: the four requests of a group lookup.
    bool recordHasAttachments(const QString &key);
    void writeBack(const QString &guid);
    /// The write-back of a record the user is editing: the group goes into the edit and both are saved
    /// together, so nothing typed is lost to a re-opening.
    void writeBackWithEdit(const QString &guid);
    /// Removes the new group from storage and raises the write-back error.
    [[noreturn]] void failWriteBack(const QString &message, const QString &statement, const QString &guid, const QVariantList &keyValues);

    QString m_table, m_programa, m_usuario, m_tipoUsuario, m_formatoFechaCR, m_formatoFechaBD, m_motorBD, m_sistema,
        m_dataBaseOrigen, m_filter;
    QStringList m_fieldsPrimary;
    bool m_fieldsManual = false;
    int m_empresa = 0, m_insert = 0, m_update = 0, m_delete = 0, m_tipoAlmacenamiento = 0, m_maximoArchivos = 0;
    bool m_modAdjuntos = false;
    QPointer<brisel::RemoteConnection> m_remote;
    QPointer<brisel::DataSet> m_dataset;
    /// The datasets of the glyph check, kept between scrolls (their data is read anew every time).
    std::unique_ptr<brisel::documents::AdjuntosGrupo> m_lookup;
    brisel::RemoteConnection *m_lookupRemote = nullptr;
    TFrmAdjuntar *m_dialog = nullptr; ///< set only while a click runs
    QList<QPair<QString, QVariant>> m_keys; ///< FKeys, in field order
    QString m_llave;
    bool m_nullValKeys = false;
    QString m_glyphName;
    brisel::DataSetEvent m_keptAfterScroll, m_keptAfterClose, m_keptBeforeDelete;
    AdjButtonEvent m_onClick;
};
