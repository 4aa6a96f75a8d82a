/*
 * Holds the eight client datasets behind the notes form and the rules that tie them together: the
 * notes of a form (optionally of one field and its value), the employees and files of the current
 * note, and lookups for counting, numbering, users and employees. Statements match form, user and
 * field case-insensitively and without trailing blanks, with every value from the form bound as a
 * parameter. The notes dataset applies on post. Once a save has reached the server, the note's
 * number is kept, its lists are reopened and, when COR_ALER asks for it, m_onEnviarCorreo sends
 * the mail.
 */
#include "components/controls/NotasData.h"

#include "platform/core/Clock.h"
#include "platform/core/Dialogs.h"
#include "platform/core/Exceptions.h"
#include "platform/data/Field.h"
#include "platform/data/RemoteConnection.h"

#include <QHash>
#include <QPointer>

using brisel::DataSet;
using brisel::Field;
using brisel::FieldType;

namespace {

// The column list shared by every note statement, so each of them opens the same fields.
const QString kColumnasNotas = QStringLiteral(
    "FOR_NOTA, RMT_NOTA, CAM_NOTA, CON_CAMP, ALE_NOTA, TIP_ALER, FEC_ALER, CUM_ALER, TEM_NOTA, PRI_ALER, COR_ALER, "
    "USU_NOTA, USU_ALTE, FEC_NOTA, DES_NOT1, DES_NOT2, DES_NOT3, DES_NOT4, DES_NOT5, MOS_NOTA, LIT_NOTA, ACT_USUA, "
    "ACT_HORA, ACT_ESTA");

const QString kSqlUsuarios = QStringLiteral("select cod_usua,nom_usua from gn_usuar");

// Lists employees that have a contract; the employee rules look for the row whose IND_ACTI is "A".
const QString kSqlValidar = QStringLiteral(
    "SELECT A.COD_EMPR, A.COD_EMPL, A.NOM_EMPL, A.APE_EMPL, IND_ACTI FROM BI_EMPLE A, NM_CONTR B "
    "WHERE A.COD_EMPR = B.COD_EMPR AND A.COD_EMPL = B.COD_EMPL AND A.COD_EMPL = :P_COD_EMPL");

// Employees of the current note; the form name is compared as the note lists compare it, so that a
// form named in mixed case finds its rows on every engine.
const QString kSqlConot = QStringLiteral(
    " SELECT  * FROM GN_CONOT  WHERE  UPPER(RTRIM(FOR_NOTA))  = UPPER(:FOR_NOTA)  AND      RMT_NOTA = :RMT_NOTA ");

// The file list as it comes from the form's design; the first reopen replaces it.
const QString kSqlNfileDiseno = QStringLiteral("SELECT * FROM GN_NFILE WHERE FOR_NOTA = :FORNOTA AND RMT_NOTA = :RMTNOTA");
// Unlike the design statement, the form name is compared trimmed and in upper case, against a
// value that ReAbrirNFile binds already upper-cased.
const QString kSqlNfile = QStringLiteral(
    "SELECT ACT_USUA, ACT_HORA, ACT_ESTA, FOR_NOTA, RMT_NOTA, RUT_FILE, DES_FILE FROM GN_NFILE "
    "WHERE UPPER(RTRIM(FOR_NOTA)) = :PST_FOR_NOTA AND RMT_NOTA = :PIN_RMT_NOTA");

/// A column matches a value the way people read names: case and trailing blanks aside. The value is
/// a bound parameter, never a pattern, so a "_" or "%" in a code or value stands for itself.
QString coincide(const QString &column, const QString &param)
{
    // For example, coincide("FOR_NOTA", "P_FOR_NOTA") gives "UPPER(RTRIM(FOR_NOTA)) =
    // UPPER(:P_FOR_NOTA)".
    return QStringLiteral("UPPER(RTRIM(%1)) = UPPER(:%2)").arg(column, param);
}

/// The field value of a note: a note filed for a NULL value keeps CON_CAMP NULL and is asked for
/// with an empty value, so NULL and the empty text are one value here, the same on every engine.
QString coincideValor(const QString &param)
{
    // COALESCE turns a NULL on either side into '', so a NULL CON_CAMP matches an empty or NULL
    // value, and a stored "Caja " matches "caja".
    return QStringLiteral("COALESCE(UPPER(RTRIM(CON_CAMP)), '') = COALESCE(UPPER(:%1), '')").arg(param);
}

/// A text as it is bound for such a comparison: without its trailing blanks.
QString sinBlancosFinales(const QString &text)
{
    // Any trailing whitespace goes, tabs and line ends included: "Ventas \t" becomes "Ventas".
    qsizetype n = text.size();
    while (n > 0 && text.at(n - 1).isSpace())
        --n;
    return text.left(n);
}

/// A field holds nothing worth keeping: NULL, or a text of blanks only (a cleared edit writes an
/// empty text where the stored table would hold NULL).
bool vacio(const Field *f)
{
    // A field holding only blanks counts as empty, so a field of "   " fails the required checks
    // in beforePost.
    return !f || f->isNull() || f->asString().trimmed().isEmpty();
}

bool esS(const Field *f)
{
    // Only "S", blanks aside, counts as yes; NULL, a missing field or any other text counts as no.
    return f && !f->isNull() && f->asString().trimmed() == QLatin1String("S");
}

void setTexto(DataSet &ds, const char *name, const QString &value)
{
    ds.fieldByName(QString::fromLatin1(name))->setValue(value);
}

/// A user code goes in whole or not at all: a cut code files the note under another user.
void setCodigo(DataSet &ds, const char *name, const QString &value)
{
    ds.fieldByName(QString::fromLatin1(name))->setAsWholeString(value);
}

/// The notes dataset: after its post has reached the server (automatic apply), the stored number
/// is the server's.
class NotasDataSet : public SClientDataSet {
public:
    using SClientDataSet::SClientDataSet;
    std::function<void()> onPostAplicado;
    void post() override
    {
        // The base post runs first, so the hook sees the dataset as the apply left it.
        SClientDataSet::post();
        if (onPostAplicado)
            onPostAplicado();
    }
};

SClientDataSet *nuevo(QObject *parent, const char *name, const char *provider)
{
    // Only QryGnNotas gets the subclass; instalarReglas casts it back to set onPostAplicado.
    SClientDataSet *ds = QLatin1String(name) == QLatin1String("QryGnNotas") ? new NotasDataSet(parent) : new SClientDataSet(parent);
    ds->setObjectName(QString::fromLatin1(name));
    ds->setProviderName(QString::fromLatin1(provider));
    return ds;
}

} // namespace

// Each dataset is a child of this object, and three of them share the temporal provider.
NotasData::NotasData(QObject *parent)
    : QObject(parent),
      m_qryGnNotas(nuevo(this, "QryGnNotas", "DtsPGnNotas")),
      m_qryExiste(nuevo(this, "QryExiste", "DtsPExiste")),
      m_qryTemporal(nuevo(this, "QryTemporal", "DtsPTemporal")),
      m_qryUsuarios(nuevo(this, "QryUsuarios", "DtsPGnUsuar")),
      m_qryGnConot(nuevo(this, "QryGnConot", "DtsPGnConot")),
      m_qryValidar(nuevo(this, "QryValidar", "DtsPTemporal")),
      m_qryGnNfile(nuevo(this, "QryGnNfile", "DtsPGnNfile")),
      m_qryBiEmple(nuevo(this, "QryBiEmple", "DtsPTemporal"))
{
    m_qryUsuarios->setCommandText(kSqlUsuarios);
    m_qryValidar->setCommandText(kSqlValidar);
    // The employee code parameter is typed Float; buscarEmpleado later binds whatever COD_EMPL
    // holds.
    m_qryValidar->params().add(QStringLiteral("P_COD_EMPL"), FieldType::Float);
    m_qryGnConot->setCommandText(kSqlConot);
    m_qryGnConot->params().add(QStringLiteral("FOR_NOTA"), FieldType::String);
    m_qryGnConot->params().add(QStringLiteral("RMT_NOTA"), FieldType::Integer);
    // A calculated column that onCalcFields fills with the employee's name; it is never read from
    // the table.
    m_qryGnConot->addField(QStringLiteral("DtfNmbEmpleado"), FieldType::String, 50, brisel::FieldKind::Calculated)
        ->setDisplayLabel(QStringLiteral("Nombre Empleado"));
    // File rows are not applied on post; the files' afterPost and afterDelete rules apply them.
    m_qryGnNfile->setAutoApply(false);
    m_qryGnNfile->setCommandText(kSqlNfileDiseno);
    m_qryGnNfile->params().add(QStringLiteral("FORNOTA"), FieldType::String);
    m_qryGnNfile->params().add(QStringLiteral("RMTNOTA"), FieldType::Integer);
    instalarReglas();
}

NotasData::~NotasData() = default;

void NotasData::AsignarRSvr(brisel::RemoteConnection *server)
{
    // All eight datasets get the same connection, including the three that share the temporal
    // provider.
    for (SClientDataSet *ds : {m_qryGnNotas, m_qryExiste, m_qryTemporal, m_qryUsuarios, m_qryGnConot, m_qryValidar, m_qryGnNfile, m_qryBiEmple})
        ds->setRemoteServer(server);
}

void NotasData::CerrarSesion()
{
    // Only the notes dataset is closed; the other datasets stay as they are.
    m_qryGnNotas->close();
}

void NotasData::controles(bool enabled)
{
    // Without an installed handler, switching the controls does nothing.
    if (m_onControles)
        m_onControles(enabled);
}

QDateTime NotasData::fechaServidor() const
{
    QVariantList args;
    // Edits are stamped with the server's clock; a plain date result becomes midnight of that day.
    const QVariant v = m_qryBiEmple->appServer()->call(QStringLiteral("BuscarFechaServidor"), args);
    if (v.metaType().id() == QMetaType::QDate)
        return v.toDate().startOfDay();
    return v.toDateTime();
}

// ---- statements

namespace {

/// The two branches of who sees a note: the owner's own notes, and every general note.
QString visibles(const QString &pFor, const QString &pUsu, const QString &general, const QString &nivel)
{
    // The first branch is form, user and level; the second is general, form and level, so the
    // general notes of any user are visible, but only at the same level.
    return QStringLiteral("(%1 AND %2 AND %3) OR (%4 AND %1 AND %3)").arg(coincide(QStringLiteral("FOR_NOTA"), pFor), coincide(QStringLiteral("USU_NOTA"), pUsu), nivel, general);
}

void abrir(SClientDataSet &ds, const QString &sql, const QList<brisel::Param> &params)
{
    // Closing first lets the statement and its parameters be replaced; every listed parameter is
    // then bound before the open.
    ds.close();
    ds.setCommandText(QString());
    ds.setCommandText(sql);
    ds.params().clear();
    for (const brisel::Param &p : params)
        ds.params().add(p.name, p.type, p.value);
    ds.open();
}

} // namespace

void NotasData::GenerarSqlForma()
{
    // With no field name only form-level notes (CAM_NOTA NULL) are listed; otherwise only the
    // notes of that field and that value are listed.
    QString nivel = QStringLiteral("CAM_NOTA IS NULL");
    // The general branch compares UPPER(TIP_ALER) with the bound "G"; form and user are bound
    // without trailing blanks.
    QList<brisel::Param> params{{QStringLiteral("PST_FOR_NOTA"), FieldType::String, sinBlancosFinales(FNombreForma)},
                                {QStringLiteral("PST_USU_NOTA"), FieldType::String, sinBlancosFinales(FUsuario)},
                                {QStringLiteral("PST_TIP_ALER"), FieldType::String, QStringLiteral("G")}};
    if (!FNombreCampo.isEmpty()) {
        nivel = QStringLiteral("(%1 AND %2)").arg(coincide(QStringLiteral("CAM_NOTA"), QStringLiteral("PST_CAM_NOTA")),
                                                  coincideValor(QStringLiteral("PST_CON_CAMP")));
        params.append({QStringLiteral("PST_CAM_NOTA"), FieldType::String, sinBlancosFinales(FNombreCampo)});
        // The value is bound even when it is empty, so coincideValor finds the notes filed for an
        // empty or NULL value.
        params.append({QStringLiteral("PST_CON_CAMP"), FieldType::String, sinBlancosFinales(FTemaCampo)});
    }
    const QString sql = QStringLiteral("SELECT %1 FROM GN_NOTAS WHERE %2")
                            .arg(kColumnasNotas, visibles(QStringLiteral("PST_FOR_NOTA"), QStringLiteral("PST_USU_NOTA"),
                                                          QStringLiteral("UPPER(TIP_ALER) = :PST_TIP_ALER"), nivel));
    abrir(*m_qryGnNotas, sql, params);
}

bool NotasData::GenerarSqlBusqueda()
{
    QString nivel = QStringLiteral("CAM_NOTA IS NULL");
    QList<brisel::Param> params{{QStringLiteral("P_FOR_NOTA"), FieldType::String, sinBlancosFinales(FNombreForma)},
                                {QStringLiteral("P_USU_NOTA"), FieldType::String, sinBlancosFinales(FUsuario)}};
    // Here a field name made only of blanks counts as no field name.
    if (!FNombreCampo.trimmed().isEmpty()) {
        nivel = QStringLiteral("(%1 AND %2)").arg(coincide(QStringLiteral("CAM_NOTA"), QStringLiteral("P_CAM_NOTA")),
                                                  coincideValor(QStringLiteral("P_CON_CAMP")));
        params.append({QStringLiteral("P_CAM_NOTA"), FieldType::String, sinBlancosFinales(FNombreCampo)});
        params.append({QStringLiteral("P_CON_CAMP"), FieldType::String, sinBlancosFinales(FTemaCampo)});
    }
    // The general branch reads as the list's does: an index of the form's general notes serves it on
    // both engines (a LIKE serves neither), and the count finds exactly the notes the list shows.
    const QString sql = QStringLiteral("SELECT COUNT(FOR_NOTA) AS EXISTE FROM GN_NOTAS WHERE %1")
                            .arg(visibles(QStringLiteral("P_FOR_NOTA"), QStringLiteral("P_USU_NOTA"), QStringLiteral("UPPER(TIP_ALER) = 'G'"), nivel));
    abrir(*m_qryExiste, sql, params);
    // True only for a count above zero; an empty result counts as none.
    const bool existe = !m_qryExiste->isEmpty() && m_qryExiste->fieldByName(QStringLiteral("EXISTE"))->value().toLongLong() > 0;
    m_qryExiste->close();
    return existe;
}

void NotasData::GenerarSqlUnico(int pRmtNota)
{
    // Finds one of the user's own notes by number; the general branch does not apply here.
    const QString sql = QStringLiteral("SELECT %1 FROM GN_NOTAS WHERE %2 AND %3 AND RMT_NOTA = :P_RMT_NOTA")
                            .arg(kColumnasNotas, coincide(QStringLiteral("FOR_NOTA"), QStringLiteral("P_FOR_NOTA")),
                                 coincide(QStringLiteral("USU_NOTA"), QStringLiteral("P_USU_NOTA")));
    abrir(*m_qryGnNotas, sql,
          {{QStringLiteral("P_FOR_NOTA"), FieldType::String, sinBlancosFinales(FNombreForma)},
           {QStringLiteral("P_USU_NOTA"), FieldType::String, sinBlancosFinales(FUsuario)},
           {QStringLiteral("P_RMT_NOTA"), FieldType::Integer, pRmtNota}});
}

void NotasData::GenerarSqlUnico2(const QString &pStForNota, int pInRmtNota)
{
    // Neither side is trimmed and only the column is upper-cased, so the caller passes the form
    // name in upper case, with any stored trailing blanks.
    const QString sql = QStringLiteral("SELECT %1 FROM GN_NOTAS WHERE UPPER(FOR_NOTA) = :FOR_NOTA AND RMT_NOTA = :RMT_NOTA").arg(kColumnasNotas);
    abrir(*m_qryGnNotas, sql, {{QStringLiteral("FOR_NOTA"), FieldType::String, pStForNota}, {QStringLiteral("RMT_NOTA"), FieldType::Integer, pInRmtNota}});
}

int NotasData::CalcularSecuencial()
{
    const Field *forNota = m_qryGnNotas->findField(QStringLiteral("FOR_NOTA"));
    // The current row's form wins over the form property, so a note opened by GenerarSqlUnico2 is
    // numbered within its own form.
    const QString forma = forNota && !forNota->isNull() ? forNota->asString() : FNombreForma;
    abrir(*m_qryTemporal, QStringLiteral(" SELECT MAX(RMT_NOTA) AS RMT_NOTA FROM GN_NOTAS  WHERE %1 ").arg(coincide(QStringLiteral("FOR_NOTA"), QStringLiteral("P_FOR_NOTA"))),
          {{QStringLiteral("P_FOR_NOTA"), FieldType::String, sinBlancosFinales(forma)}});
    const Field *max = m_qryTemporal->isEmpty() ? nullptr : m_qryTemporal->fieldByName(QStringLiteral("RMT_NOTA"));
    // The next number is the highest plus one, so 41 gives 42; a form with no notes yields a NULL
    // maximum, hence 1.
    const int siguiente = (!max || max->isNull()) ? 1 : int(max->value().toLongLong()) + 1;
    m_qryTemporal->close();
    return siguiente;
}

void NotasData::ReAbrirNFile(const QString &pStForNota, int pInRmtNota)
{
    SClientDataSet &ds = *m_qryGnNfile;
    ds.close();
    const QString texto = kSqlNfile.trimmed().toUpper();
    // The first call replaces the design statement and its FORNOTA/RMTNOTA parameters; later calls
    // only rebind the values.
    if (ds.commandText().trimmed().toUpper() != texto) {
        ds.setCommandText(texto);
        ds.params().clear();
        ds.params().add(QStringLiteral("PST_FOR_NOTA"), FieldType::String);
        ds.params().add(QStringLiteral("PIN_RMT_NOTA"), FieldType::Integer);
    }
    // The statement upper-cases only the column side, so the value is upper-cased here: "ventas "
    // is bound as "VENTAS".
    ds.params().paramByName(QStringLiteral("PST_FOR_NOTA")).value = sinBlancosFinales(pStForNota).toUpper();
    ds.params().paramByName(QStringLiteral("PIN_RMT_NOTA")).value = pInRmtNota;
    ds.open();
}

bool NotasData::existenNotas(brisel::RemoteConnection *server, const QString &usuario, const QString &forma, const QString &campo,
                             const QString &valor)
{
    // A throwaway set of datasets used only for this count, so the caller's open notes are not
    // touched.
    NotasData datos;
    datos.AsignarRSvr(server);
    datos.FUsuario = usuario;
    datos.FNombreForma = forma;
    datos.FNombreCampo = campo;
    // These four values take the place of the form's state for this one count.
    datos.FTemaCampo = valor;
    return datos.GenerarSqlBusqueda();
}

// ---- the rules

void NotasData::reabrirListas(bool conArchivos)
{
    DataSet &notas = *m_qryGnNotas;
    const Field *forNota = notas.findField(QStringLiteral("FOR_NOTA"));
    const Field *rmt = notas.findField(QStringLiteral("RMT_NOTA"));
    const QString forma = forNota && !forNota->isNull() ? sinBlancosFinales(forNota->asString()) : QString();
    const QVariant numero = rmt ? rmt->value() : QVariant();

    m_qryGnConot->close();
    // A note without a form binds NULL, which no row matches, so the employee list opens empty.
    m_qryGnConot->params().paramByName(QStringLiteral("FOR_NOTA")).value = forma.isEmpty() ? QVariant() : QVariant(forma);
    m_qryGnConot->params().paramByName(QStringLiteral("RMT_NOTA")).value = numero;
    m_qryGnConot->open();
    // A note without a number asks for the files of note 0.
    if (conArchivos)
        ReAbrirNFile(forma, numero.isNull() ? 0 : numero.toInt());
}

void NotasData::instalarReglas()
{
    DataSet &notas = *m_qryGnNotas;
    // Every handler below is registered under this object as its tag.
    const void *tag = this;

    // The alert switch follows ALE_NOTA whoever sets it.
    notas.afterOpen().set(
        [this](DataSet &ds) {
            // The field handler is set again on each open, on the field of that open.
            if (Field *ale = ds.findField(QStringLiteral("ALE_NOTA"))) {
                ale->onChange().set([](Field &f) {
                    if (f.isNull())
                        return;
                    DataSet &d = *f.dataSet();
                    // Any new value of ALE_NOTA resets CUM_ALER and, in both branches, COR_ALER to
                    // "N", so a changed alert never mails by itself.
                    setTexto(d, "CUM_ALER", QStringLiteral("N"));
                    // "N" clears the date and the priority and hides the note; any other value
                    // shows the note with priority "1", which the mail shows as Media.
                    if (f.asString().trimmed() == QLatin1String("N")) {
                        d.fieldByName(QStringLiteral("FEC_ALER"))->clear();
                        d.fieldByName(QStringLiteral("PRI_ALER"))->clear();
                        setTexto(d, "COR_ALER", QStringLiteral("N"));
                        setTexto(d, "MOS_NOTA", QStringLiteral("N"));
                    } else {
                        setTexto(d, "COR_ALER", QStringLiteral("N"));
                        setTexto(d, "MOS_NOTA", QStringLiteral("S"));
                        setTexto(d, "PRI_ALER", QStringLiteral("1"));
                    }
                });
            }
            // Only the employees are reopened on open; the files are reopened by afterScroll.
            reabrirListas(false);
        },
        tag);
    // Each move to another note reopens both its employees and its files.
    notas.afterScroll().set([this](DataSet &) { reabrirListas(true); }, tag);

    notas.onNewRecord().set(
        [this](DataSet &ds) {
            // A single timestamp is used for FEC_NOTA and ACT_HORA, so a new note's two times are
            // equal.
            const QDateTime ahora = brisel::now();
            setTexto(ds, "ALE_NOTA", QStringLiteral("N"));
            setTexto(ds, "MOS_NOTA", QStringLiteral("S"));
            // The new note's owner and its alternate user are both the current user until changed;
            // user codes go in whole through setCodigo.
            setCodigo(ds, "USU_NOTA", FUsuario);
            setCodigo(ds, "USU_ALTE", FUsuario);
            setTexto(ds, "FOR_NOTA", FNombreForma);
            ds.fieldByName(QStringLiteral("FEC_NOTA"))->setValue(ahora);
            setTexto(ds, "TIP_ALER", QStringLiteral("U"));
            setCodigo(ds, "ACT_USUA", FUsuario);
            setTexto(ds, "ACT_ESTA", QStringLiteral("A"));
            ds.fieldByName(QStringLiteral("ACT_HORA"))->setValue(ahora);
            // A note made from a field carries that field and its value, and the value also
            // becomes the note's subject.
            if (!FNombreCampo.isEmpty())
                setTexto(ds, "CAM_NOTA", FNombreCampo);
            if (!FTemaCampo.isEmpty()) {
                setTexto(ds, "TEM_NOTA", FTemaCampo);
                setTexto(ds, "CON_CAMP", FTemaCampo);
            }
        },
        tag);

    notas.beforePost().set(
        [this](DataSet &ds) {
            // An alert needs its date and its priority, and every note needs a subject; a thrown
            // Exception stops the post.
            if (esS(ds.fieldByName(QStringLiteral("ALE_NOTA")))) {
                if (vacio(ds.fieldByName(QStringLiteral("FEC_ALER"))))
                    throw brisel::Exception(QStringLiteral("No Existe Fecha de Control Para Cumplimiento de Alerta!!"));
                if (vacio(ds.fieldByName(QStringLiteral("PRI_ALER"))))
                    throw brisel::Exception(QStringLiteral("No Existe Prioridad de Alerta!!"));
            }
            if (vacio(ds.fieldByName(QStringLiteral("TEM_NOTA"))))
                throw brisel::Exception(QStringLiteral("No Existe Tema/Objeto de NOTA/ALERTA!!!"));
            Field *rmt = ds.fieldByName(QStringLiteral("RMT_NOTA"));
            // Only a note without a number is numbered here; CalcularSecuencial reopens
            // QryTemporal, which the mail also uses.
            if (rmt->isNull())
                rmt->setValue(CalcularSecuencial());
            FRMT_NOTA = rmt->asInteger();
        },
        tag);

    // The server numbers every new note: the saved record and FRMT_NOTA take its number, and only a
    // save that reached it counts as one. The alert mail goes out only then: a refused save must not
    // announce a note that does not exist.
    static_cast<NotasDataSet *>(m_qryGnNotas)->onPostAplicado = [this] {
        DataSet &ds = *m_qryGnNotas;
        // A post still in another state, or with changes still pending, did not reach the server,
        // so no number is taken and no mail is sent.
        if (ds.state() != brisel::DataSetState::Browse || m_qryGnNotas->changeCount() > 0)
            return;
        if (const Field *rmt = ds.findField(QStringLiteral("RMT_NOTA")); rmt && !rmt->isNull())
            FRMT_NOTA = rmt->asInteger();
        // Set only after a save the server took.
        gBoModificado = true;
        reabrirListas(true);
        // The controls go off during the mail and come back on even when it throws; the exception
        // still goes on to the caller of post.
        if (m_onEnviarCorreo && esS(ds.fieldByName(QStringLiteral("COR_ALER")))) {
            controles(false);
            try {
                m_onEnviarCorreo(ds);
            } catch (...) {
                controles(true);
                throw;
            }
            controles(true);
        }
    };

    notas.afterEdit().set(
        [this](DataSet &ds) {
            // An edited note is marked "M" and stamped with the server's time.
            setTexto(ds, "ACT_ESTA", QStringLiteral("M"));
            ds.fieldByName(QStringLiteral("ACT_HORA"))->setValue(fechaServidor());
        },
        tag);

    notas.beforeDelete().set(
        [this](DataSet &) {
            const unsigned flags = brisel::MB_YESNO | brisel::MB_ICONQUESTION;
            if (brisel::dialogs().messageBox(QStringLiteral("Desea Eliminar el Registro?"), FTituloForma, flags) != brisel::DialogResult::Yes)
                brisel::abort();
            SClientDataSet &files = *m_qryGnNfile;
            if (!files.active() || files.isEmpty())
                return;
            if (brisel::dialogs().messageBox(QStringLiteral("La nota seleccionada contiene archivos asociados que serán eliminados.\r\nDesea continuar?"),
                                             FTituloForma, flags)
                != brisel::DialogResult::Yes)
                brisel::abort();
            // Files are deleted from the last row back; each deleteRecord runs the files'
            // afterDelete, which applies the deletion at once.
            while (!files.isEmpty()) {
                const int antes = files.recordCount();
                files.last();
                files.deleteRecord();
                // If the count did not drop, the row came back, and the note's deletion is aborted
                // with it.
                if (files.recordCount() >= antes)
                    brisel::abort(); // a file the server kept: the note stays too
            }
        },
        tag);
    // Only a deletion that got this far marks the notes as changed.
    notas.afterDelete().set([this](DataSet &) { gBoModificado = true; }, tag);

    connect(m_qryGnNotas, &DataSet::recordChanged, this, [this](Field *field) {
        // Only a whole-record change (no field given) refreshes the kept number.
        if (field)
            return;
        if (const Field *rmt = m_qryGnNotas->findField(QStringLiteral("RMT_NOTA")); rmt && !rmt->isNull())
            FRMT_NOTA = rmt->asInteger();
    });

    // ---- files of the note: sent to the server by hand after every save and every deletion
    SClientDataSet &files = *m_qryGnNfile;
    files.onNewRecord().set(
        [this](DataSet &ds) {
            setCodigo(ds, "ACT_USUA", FUsuario);
            // File rows are stamped with the server's time, unlike a new note, which takes
            // brisel::now().
            ds.fieldByName(QStringLiteral("ACT_HORA"))->setValue(fechaServidor());
            setTexto(ds, "ACT_ESTA", QStringLiteral("A"));
            const Field *forNota = m_qryGnNotas->findField(QStringLiteral("FOR_NOTA"));
            const Field *rmt = m_qryGnNotas->findField(QStringLiteral("RMT_NOTA"));
            // The file row takes the key of the current note, or NULL when the note has none.
            ds.fieldByName(QStringLiteral("FOR_NOTA"))->setValue(forNota ? forNota->value() : QVariant());
            ds.fieldByName(QStringLiteral("RMT_NOTA"))->setValue(rmt ? rmt->value() : QVariant());
        },
        tag);
    files.afterEdit().set(
        [this](DataSet &ds) {
            setCodigo(ds, "ACT_USUA", FUsuario);
            // An edited file row goes back to "A", not "M", and takes the current user as its
            // stamp.
            ds.fieldByName(QStringLiteral("ACT_HORA"))->setValue(fechaServidor());
            setTexto(ds, "ACT_ESTA", QStringLiteral("A"));
        },
        tag);
    files.afterPost().set(
        [this](DataSet &) {
            // A refused row goes back to editing (the reconcile rules): the list is not reopened
            // over it.
            if (m_qryGnNfile->applyUpdates(-1) > 0 || m_qryGnNfile->inEditMode())
                return;
            // Reached only when the apply refused nothing; both lists then reload from the server.
            reabrirListas(true);
        },
        tag);
    files.afterDelete().set(
        [this](DataSet &) {
            int refused = 0;
            try {
                refused = m_qryGnNfile->applyUpdates(-1);
            } catch (...) {
                // A failed apply undoes the local deletion before the exception moves on.
                m_qryGnNfile->cancelUpdates();
                throw;
            }
            if (refused > 0) {
                // The server still holds the file: it comes back to the list, and whatever deleted
                // it stops here.
                m_qryGnNfile->cancelUpdates();
                brisel::abort();
            }
        },
        tag);

    // ---- employees of the note: only while the note itself rests
    SClientDataSet &empleados = *m_qryGnConot;
    const auto soloConNotaQuieta = [this](DataSet &) {
        // Employee rows may not be added or edited while the note is being edited; the abort is
        // silent.
        if (m_qryGnNotas->inEditMode())
            brisel::abort();
    };
    empleados.beforeInsert().set(soloConNotaQuieta, tag);
    empleados.beforeEdit().set(soloConNotaQuieta, tag);
    // The name cache is dropped on each open, so names are read afresh.
    empleados.beforeOpen().set([this](DataSet &) { m_nombres.clear(); }, tag);
    empleados.onNewRecord().set(
        [this](DataSet &ds) {
            setTexto(ds, "FOR_NOTA", FNombreForma);
            setCodigo(ds, "ACT_USUA", FUsuario);
            setTexto(ds, "ACT_ESTA", QStringLiteral("A"));
            ds.fieldByName(QStringLiteral("ACT_HORA"))->setValue(fechaServidor());
            // The employee row takes FRMT_NOTA, the number of the last saved or loaded note.
            ds.fieldByName(QStringLiteral("RMT_NOTA"))->setValue(FRMT_NOTA);
        },
        tag);
    empleados.afterOpen().set(
        [this](DataSet &ds) {
            if (Field *empl = ds.findField(QStringLiteral("COD_EMPL"))) {
                empl->onChange().set([this](Field &f) {
                    if (f.isNull())
                        return;
                    // Loads the validation rows of that code, then copies the company of the
                    // active ("A") row, if there is one.
                    buscarEmpleado(f.value());
                    if (m_qryValidar->locate(QStringLiteral("cod_empl;ind_acti"), QVariantList{f.value(), QStringLiteral("A")}))
                        f.dataSet()->fieldByName(QStringLiteral("COD_EMPR"))->setValue(m_qryValidar->fieldByName(QStringLiteral("COD_EMPR"))->value());
                });
            }
        },
        tag);
    empleados.onCalcFields().set(
        [this](DataSet &ds) {
            // Runs for each row shown; after the first lookup, names come from nombreEmpleado's
            // cache.
            const Field *empl = ds.findField(QStringLiteral("COD_EMPL"));
            Field *nombre = ds.findField(QStringLiteral("DtfNmbEmpleado"));
            if (!empl || !nombre || empl->isNull())
                return;
            const QString texto = nombreEmpleado(empl->value());
            // An employee that is not found leaves the calculated name empty.
            if (!texto.isEmpty())
                nombre->setValue(texto);
        },
        tag);
    empleados.afterPost().set(
        [this](DataSet &) {
            SClientDataSet &ds = *m_qryGnConot;
            // The controls stay off while applying and reopening, and come back on even when the
            // apply throws.
            ds.disableControls();
            try {
                // The list is reopened only when every row reached the server and none was sent
                // back to editing.
                if (ds.applyUpdates(-1) == 0 && !ds.inEditMode()) {
                    ds.close();
                    ds.open();
                }
            } catch (...) {
                ds.enableControls();
                throw;
            }
            ds.enableControls();
        },
        tag);
}

void NotasData::buscarEmpleado(const QVariant &codigo)
{
    SClientDataSet &q = *m_qryValidar;
    const brisel::Param *p = q.params().findParam(QStringLiteral("P_COD_EMPL"));
    // Skips the query when it is already open for the same code.
    if (q.active() && p && p->value == codigo)
        return;
    q.close();
    // Reopening with the new code leaves only that employee's contract rows in the dataset.
    q.params().paramByName(QStringLiteral("P_COD_EMPL")).value = codigo;
    q.open();
}

QString NotasData::nombreEmpleado(const QVariant &codigo)
{
    const QString clave = codigo.toString();
    if (auto it = m_nombres.constFind(clave); it != m_nombres.constEnd())
        return *it;
    QString nombre;
    buscarEmpleado(codigo);
    // The name reads as "surname name". A code that is not found caches an empty name, so it is
    // not queried again until the employee list reopens.
    if (m_qryValidar->locate(QStringLiteral("cod_empl"), codigo))
        nombre = m_qryValidar->fieldByName(QStringLiteral("ape_empl"))->asString().trimmed() + QLatin1Char(' ')
            + m_qryValidar->fieldByName(QStringLiteral("nom_empl"))->asString().trimmed();
    m_nombres.insert(clave, nombre);
    return nombre;
}
