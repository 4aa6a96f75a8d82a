#pragma once
// The datasets and rules of the notes and alerts of a form, without any widget: the notes form
// draws controls over them and the notes button counts through them. Owns the eight client datasets
// (notes, count, scratch, users, employees, employee look-up, files, server date) and installs the
// rules of a note's life on them: new-note defaults, the alert switch, the checks before a save,
// numbering, change stamps, deletion with its files, the employee and file lists that follow the
// current note.
//
// Visibility: a user sees the notes of a form (or of one value of one field of it) that they own,
// and every general ("G") note. Names and values are compared trimmed and without regard to case,
// bound as parameters, never as patterns.
#include "components/data/SClientDataSet.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>
#include <functional>

namespace brisel {
class RemoteConnection;
}

class NotasData : public QObject {
    Q_OBJECT
public:
    explicit NotasData(QObject *parent = nullptr);
    ~NotasData() override;
    Q_DISABLE_COPY(NotasData)

    // ---- the datasets (owned)
    SClientDataSet *QryGnNotas() const { return m_qryGnNotas; }
    SClientDataSet *QryExiste() const { return m_qryExiste; }
    SClientDataSet *QryTemporal() const { return m_qryTemporal; }
    SClientDataSet *QryUsuarios() const { return m_qryUsuarios; }
    SClientDataSet *QryGnConot() const { return m_qryGnConot; }
    SClientDataSet *QryValidar() const { return m_qryValidar; }
    /// Applies only when told to (AutoApply off): after its own posts and deletes.
    SClientDataSet *QryGnNfile() const { return m_qryGnNfile; }
    SClientDataSet *QryBiEmple() const { return m_qryBiEmple; }

    /// Sets the remote server of all eight datasets.
    void AsignarRSvr(brisel::RemoteConnection *server);
    /// Closes the notes dataset.
    void CerrarSesion();

    // ---- what the entry points store
    QString FUsuario;     ///< user code
    QString FNombreForma; ///< form name (FOR_NOTA)
    QString FNombreCampo; ///< field name; empty for form level
    QString FTemaCampo;   ///< field value as text; empty for form level
    QString FAliasName;   ///< alias of the last count, passed on to printing
    QString FTituloForma; ///< caption of the confirmation and error boxes
    int FRMT_NOTA = 0;    ///< number of the current or last saved note
    bool gBoModificado = false; ///< a note was saved or deleted

    // ---- statements (each closes the dataset, sets text and parameters, opens)
    /// Notes of the form, or of FNombreCampo = FTemaCampo when FNombreCampo is not empty.
    void GenerarSqlForma();
    /// Runs the count for the stored user, form, field (trimmed) and value; true when any.
    bool GenerarSqlBusqueda();
    /// One note of the user by number.
    void GenerarSqlUnico(int pRmtNota);
    /// One note by form and number (whoever owns it).
    void GenerarSqlUnico2(const QString &pStForNota, int pInRmtNota);
    /// MAX + 1 of the form's note numbers (1 for the first). The server gives the final number.
    int CalcularSecuencial();
    /// Reopens the file list for a note.
    void ReAbrirNFile(const QString &pStForNota, int pInRmtNota);

    /// One count without a form (what the notes button asks at each scroll): true when notes visible
    /// to `usuario` exist for `forma` and `campo` = `valor` (form level when `campo` is blank).
    static bool existenNotas(brisel::RemoteConnection *server, const QString &usuario, const QString &forma,
                             const QString &campo, const QString &valor);

    // ---- hooks for the form
    /// Called with false before and true after a step that runs with the controls disabled.
    void setOnControles(std::function<void(bool enabled)> handler) { m_onControles = std::move(handler); }
    /// Sends the alert mail of the current note (once a save with COR_ALER = "S" reached the server);
    /// its failures are its own to report and never undo the save.
    void setOnEnviarCorreo(std::function<void(brisel::DataSet &notes)> handler) { m_onEnviarCorreo = std::move(handler); }

private:
    void instalarReglas();
    void controles(bool enabled);
    /// The server's date and time (the change stamps of edits, files and employees).
    QDateTime fechaServidor() const;
    /// The employee and (with `conArchivos`) file lists of the current note.
    void reabrirListas(bool conArchivos);
    /// QryValidar on one employee (kept open while it holds that one).
    void buscarEmpleado(const QVariant &codigo);
    QString nombreEmpleado(const QVariant &codigo);

    SClientDataSet *m_qryGnNotas;
    SClientDataSet *m_qryExiste;
    SClientDataSet *m_qryTemporal;
    SClientDataSet *m_qryUsuarios;
    SClientDataSet *m_qryGnConot;
    SClientDataSet *m_qryValidar;
    SClientDataSet *m_qryGnNfile;
    SClientDataSet *m_qryBiEmple;
    std::function<void(bool)> m_onControles;
    std::function<void(brisel::DataSet &)> m_onEnviarCorreo;
    QHash<QString, QString> m_nombres; ///< employee names of the open list, by code
};
