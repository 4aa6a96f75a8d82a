/*
 * Shows and manages the attachments of the bound dataset's current record from a tool button.
 * Binding puts the button's own after-scroll, after-close and before-delete handlers on the
 * dataset and keeps the previous handlers so they can be called from the new ones. After each
 * scroll, the record's key is rebuilt and its attachment group is looked up to choose the icon; a
 * delete is refused while attachments exist. A click opens the attachments dialog for that key.
 * When the dataset's ADJ_GUID is still null and the dialog stores files under a new identifier,
 * that identifier is written back to the record: by SQL through the application server, or through
 * the edit for a record being edited. A failed write-back discards the stored group and reports
 * what became of the files.
 */
#include "components/documents/AdjButton.h"

#include "components/documents/AdjuntosGrupo.h"
#include "components/documents/FrmAdjuntar.h"
#include "components/data/SClientDataSet.h"
#include "platform/core/Clock.h"
#include "platform/core/Dialogs.h"
#include "platform/core/Exceptions.h"
#include "platform/data/Field.h"

#include <QPainter>
#include <QPixmap>
#include <QPolygonF>
#include <QScopeGuard>
#include <QRegularExpression>

#include <algorithm>

using namespace brisel;
using namespace brisel::documents;

namespace {

// The column whose presence in the dataset lets lookups go by group identifier and allows the
// write-back in Click.
const QString kAdjGuid = QStringLiteral("ADJ_GUID");

// Our own glyphs: a folded sheet; with attachments, a blue band with a clip across it.
QIcon attachmentGlyph(bool withFiles)
{
    QPixmap pm(18, 18);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(80, 80, 90));
    p.setBrush(Qt::white);
    QPolygonF sheet({QPointF(3.5, 1.5), QPointF(11.5, 1.5), QPointF(14.5, 4.5), QPointF(14.5, 16.5), QPointF(3.5, 16.5)});
    p.drawPolygon(sheet);
    p.drawLine(QPointF(11.5, 1.5), QPointF(11.5, 4.5));
    p.drawLine(QPointF(11.5, 4.5), QPointF(14.5, 4.5));
    if (withFiles) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(40, 110, 200));
        p.drawRect(QRectF(5, 8, 8, 6));
        p.setPen(QPen(QColor(250, 250, 250), 1.2));
        p.drawLine(QPointF(7, 9.5), QPointF(11, 9.5));
        p.drawLine(QPointF(7, 12), QPointF(11, 12));
    }
    return QIcon(pm);
}

// Table and key names reach the statement as text: only plain identifiers are let through.
bool isIdentifier(const QString &name)
{
    // Example: "DOC_NUME" and "T$1" pass; "DBO.T", "1T" and any name longer than 128 characters
    // fail.
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_$]{0,127}$"));
    return re.match(name).hasMatch();
}

// Blank as QString::trimmed() sees it, without building the trimmed text.
bool isBlank(QStringView text)
{
    // An empty text counts as blank.
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.isSpace(); });
}

QString valueText(const QVariant &v)
{
    return v.isNull() ? QStringLiteral("NULL") : v.toString();
}

} // namespace

TAdjButton::TAdjButton(QWidget *owner)
    : QToolButton(owner)
{
    setFixedSize(22, 22);
    setAutoRaise(true);
    setCursor(Qt::PointingHandCursor);
    setIconSize(QSize(18, 18));
    m_filter = QStringLiteral("Todos los archivos|*.*");
    setGlyph(QStringLiteral("ADJ"));
    // Abort ends a click silently, and a platform Exception is shown in an error box; any other
    // exception leaves the handler.
    connect(this, &QToolButton::clicked, this, [this] {
        try {
            Click();
        } catch (const Abort &) {
        } catch (const Exception &e) {
            MessageBox(e.message(), QString(), MB_OK | MB_ICONERROR);
        }
    });
}

TAdjButton::~TAdjButton()
{
    // Gives the dataset back the handlers it had before binding.
    unbind();
}

void TAdjButton::SetTable(const QString &value)
{
    // Stored trimmed and upper-cased, so " adj_doc " becomes "ADJ_DOC".
    const QString v = value.trimmed().toUpper();
    if (v != m_table.trimmed().toUpper())
        m_table = v;
}

void TAdjButton::SetDataset(DataSet *value)
{
    if (value == m_dataset)
        return;
    unbind();
    m_dataset = value;
    if (value)
        bind();
}

void TAdjButton::bind()
{
    DataSet &ds = *m_dataset;
    // The previous handlers are kept so that each of the button's handlers can pass the event on;
    // the new handlers are tagged with this button as owner.
    m_keptAfterScroll = ds.afterScroll();
    m_keptAfterClose = ds.afterClose();
    m_keptBeforeDelete = ds.beforeDelete();
    ds.afterScroll().set([this](DataSet &d) { afterScroll(d); }, this);
    ds.afterClose().set([this](DataSet &d) { afterClose(d); }, this);
    ds.beforeDelete().set([this](DataSet &d) { beforeDelete(d); }, this);
}

void TAdjButton::unbind()
{
    if (!m_dataset)
        return;
    DataSet &ds = *m_dataset;
    // A handler is restored only while the button's own is still in place; a handler that other
    // code set after binding is left alone.
    if (ds.afterScroll().isOwnedBy(this))
        ds.afterScroll() = m_keptAfterScroll;
    if (ds.afterClose().isOwnedBy(this))
        ds.afterClose() = m_keptAfterClose;
    if (ds.beforeDelete().isOwnedBy(this))
        ds.beforeDelete() = m_keptBeforeDelete;
    m_keptAfterScroll.clear();
    m_keptAfterClose.clear();
    m_keptBeforeDelete.clear();
}

void TAdjButton::setGlyph(const QString &name)
{
    if (name == m_glyphName)
        return;
    m_glyphName = name;
    static const QIcon without = attachmentGlyph(false);
    static const QIcon with = attachmentGlyph(true);
    // "ADJB" selects the clip icon and any other name selects the plain sheet; both icons are
    // drawn once and shared.
    setIcon(name == QLatin1String("ADJB") ? with : without);
}

QString TAdjButton::GetKeysOfTable()
{
    m_keys.clear();
    m_nullValKeys = false;
    QString text;
    if (!m_dataset)
        return text;
    // Room for the usual key at once: the text is built at every scroll.
    text.reserve(64);
    for (const Field *f : m_dataset->fields()) {
        // Only data fields in the key count, taken in the dataset's field order.
        if (f->fieldKind() != FieldKind::Data || !f->inKey())
            continue;
        const QVariant v = f->value();
        m_keys.append({f->fieldName(), v});
        if (v.isNull())
            m_nullValKeys = true;
        // Example: keys 10 and "A" give "10_A". While the text so far is blank, as after a first
        // key that prints empty, no separator is added.
        if (!isBlank(text))
            text += QLatin1Char('_');
        text += f->asString();
    }
    return text;
}

QString TAdjButton::GetNameOfKeys() const
{
    QStringList names;
    for (const auto &k : m_keys)
        names << k.first;
    // Example: "EMP_CODI;DOC_NUME", the name list that writeBack passes to locate.
    return names.join(QLatin1Char(';'));
}

QVariantList TAdjButton::GetValuesOfKeys() const
{
    QVariantList values;
    for (const auto &k : m_keys)
        values << k.second;
    return values;
}

QString TAdjButton::checkKey()
{
    // Manual keys are the FieldsPrimary lines joined by CR LF and trimmed; a blank result disables
    // the button and throws.
    if (m_fieldsManual) {
        const QString key = m_fieldsPrimary.join(QStringLiteral("\r\n")).trimmed();
        if (key.isEmpty()) {
            setEnabled(false);
            throw Exception(QStringLiteral("Error en AdjButton: Se encuentra Activa la Propiedad FieldsManual, Pero No Se ha Asignado la Propiedad "
                                           "FieldsPrimary.\rDebe Asignarla en el Evento AfterScroll del DataSet ")
                            + m_dataset->objectName());
        }
        return key;
    }
    return GetKeysOfTable();
}

bool TAdjButton::recordHasAttachments(const QString &key)
{
    // The lookup group is built once and rebuilt only when the remote connection changes.
    if (!m_lookup || m_lookupRemote != m_remote.data()) {
        m_lookup = std::make_unique<AdjuntosGrupo>(m_remote);
        m_lookup->setKeepFields(true);
        m_lookupRemote = m_remote.data();
    }
    AdjuntosGrupo &grupo = *m_lookup;
    const Field *guidField = m_dataset->findField(kAdjGuid);
    grupo.readWebServices(m_empresa, m_programa);
    grupo.prepareGroup(guidField != nullptr);
    // The lookup goes by identifier only when the dataset has ADJ_GUID and the group reports that
    // it finds by it; otherwise it goes by the key text.
    grupo.openGroup(m_empresa, m_programa, m_table, grupo.findsByGuid() ? guidField->asString() : key);
    const bool found = grupo.hasLines();
    // Both are closed, so the next lookup opens them afresh.
    grupo.group().close();
    grupo.lines().close();
    return found;
}

void TAdjButton::afterScroll(DataSet &ds)
{
    if (ds.isEmpty()) {
        setGlyph(QStringLiteral("ADJ"));
        return;
    }
    // The previous handler runs before the key is read, so a handler that sets FieldsPrimary in
    // AfterScroll, as the manual-key error asks, is seen here.
    m_keptAfterScroll.call(ds);
    m_llave = checkKey();
    // Without a connection (before the form hands it over) there is nothing to ask.
    if (!m_remote) {
        setGlyph(QStringLiteral("ADJ"));
        return;
    }
    setGlyph(recordHasAttachments(m_llave) ? QStringLiteral("ADJB") : QStringLiteral("ADJ"));
}

void TAdjButton::afterClose(DataSet &ds)
{
    setGlyph(QStringLiteral("ADJ"));
    m_keptAfterClose.call(ds);
}

void TAdjButton::beforeDelete(DataSet &ds)
{
    if (ds.isEmpty()) {
        setGlyph(QStringLiteral("ADJ"));
        return;
    }
    const QString kept = m_llave;
    const QString key = checkKey();
    m_llave = kept;
    // Throwing here, before the previous handler runs, stops the delete; without a connection no
    // check is made.
    if (m_remote && recordHasAttachments(key))
        throw Exception(QStringLiteral("Registro no puede ser eliminado. Existen archivos adjuntos asociados.!!!"));
    m_keptBeforeDelete.call(ds);
}

void TAdjButton::Click()
{
    // The click handler runs before every check, so it can still assign the connection or the
    // dataset.
    m_onClick.call(*this);
    if (!m_remote)
        throw Exception(QStringLiteral("La propiedad Remoteserver no ha sido asignada..."));
    if (!m_dataset)
        throw Exception(QStringLiteral("La propiedad Dataset no ha sido asignada..."));
    DataSet &ds = *m_dataset;
    if (!ds.active() || ds.isEmpty())
        throw Exception(QStringLiteral("No ha seleccionado registros para asociar archivos..."));
    // Any state other than browse or edit, such as insert, ends the click without a message.
    if (ds.state() != DataSetState::Browse && ds.state() != DataSetState::Edit)
        return;
    if (m_table.trimmed().isEmpty())
        throw Exception(QStringLiteral("No ha ingresado un valor para la propiedad Tabla..."));
    // The key map always comes from the key fields: the write-back's conditions rest on it.
    const QString computed = GetKeysOfTable();
    if (!m_fieldsManual) {
        m_llave = computed;
        m_fieldsPrimary = QStringList{computed};
    }
    const Field *guidField = ds.findField(kAdjGuid);
    const bool hasGuid = guidField != nullptr;

    // m_dialog lets failWriteBack reach the open dialog; the guard clears it and deletes the
    // dialog on every exit, whether thrown or not.
    auto *dialog = new TFrmAdjuntar(this, m_remote);
    m_dialog = dialog;
    const auto cleanup = qScopeGuard([&] {
        m_dialog = nullptr;
        delete dialog;
    });
    dialog->emp_codi = m_empresa;
    dialog->rad_tabl = m_table;
    dialog->aud_usua = m_usuario;
    dialog->pro_codi = m_programa;
    dialog->rad_llav = m_fieldsPrimary.join(QStringLiteral("\r\n")).trimmed();
    dialog->TipoUsuario = m_tipoUsuario;
    dialog->FInsert = m_insert;
    dialog->FUpdate = m_update;
    dialog->FDelete = m_delete;
    dialog->FModAdjuntos = m_modAdjuntos;
    dialog->FTipoAlmacen = m_tipoAlmacenamiento;
    dialog->FDataBaseOrigen = m_dataBaseOrigen;
    dialog->FMaximoArchivos = m_maximoArchivos;
    dialog->OpenFilter = m_filter;
    dialog->FNullValKeys = m_nullValKeys;
    dialog->FDataSetName = ds.objectName();
    dialog->GetSQLAdjuntos(hasGuid);
    dialog->FUseGUID = hasGuid;
    dialog->FGUID = hasGuid && !guidField->isNull() ? guidField->asString().trimmed() : QString();
    // A write-back is needed only when the dataset has ADJ_GUID, the dialog reports FUseMTOM and
    // the record's identifier is still null.
    const bool needsWriteBack = hasGuid && dialog->FUseMTOM() && guidField->isNull();
    // Checked before the dialog runs, so no files are stored for a record that cannot be tied to
    // them.
    if (needsWriteBack && m_keys.isEmpty())
        throw Exception(QStringLiteral("El DataSet \"%1\" no tiene campos llave: no se pueden asociar archivos a sus registros.").arg(ds.objectName()));
    dialog->Ejecutar();
    // The icon follows the dialog's answer on whether the record now has attachments.
    if (!dialog->gBoAdjuntos()) {
        setGlyph(QStringLiteral("ADJ"));
        return;
    }
    setGlyph(QStringLiteral("ADJB"));
    if (needsWriteBack && !dialog->FGUID.isEmpty())
        writeBack(dialog->FGUID);
}

void TAdjButton::writeBack(const QString &guid)
{
    DataSet &ds = *m_dataset;
    // Text still held by a control is part of the record the user is editing.
    if (!ds.controlsDisabled())
        emit ds.updateRecord();
    // A modified record in edit is saved through the edit, since the close and reopen below would
    // lose its typed changes.
    if (ds.inEditMode() && ds.modified()) {
        writeBackWithEdit(guid);
        return;
    }
    ds.disableControls();
    const auto thaw = qScopeGuard([&] { ds.enableControls(); });
    const QString table = m_table.trimmed();
    QStringList conditions;
    QVariantList keyValues;
    // The table and every key name must be identifiers; if any one is not, nothing is sent and the
    // write-back fails below.
    bool plain = isIdentifier(table);
    for (const auto &k : m_keys) {
        plain = plain && isIdentifier(k.first);
        // Example: keys EMP_CODI and DOC_NUME give "EMP_CODI = :P_EMP_CODI AND DOC_NUME =
        // :P_DOC_NUME".
        conditions << QStringLiteral("%1 = :P_%1").arg(k.first);
        keyValues << k.second;
    }
    const QString sql = QStringLiteral(" UPDATE %1 SET ADJ_GUID = :P_ADJ_GUID    , ACT_USUA = :P_ACT_USUA    , ACT_HORA = :P_ACT_HORA    , "
                                       "ACT_ESTA = :P_ACT_ESTA  WHERE %2 ")
                            .arg(table, conditions.join(QStringLiteral(" AND ")));
    // The values follow the statement in the order of its marks: identifier, user, time, state
    // "M", then the keys in condition order.
    QVariantList in{sql, guid, m_usuario, brisel::now(), QStringLiteral("M")};
    in += keyValues;
    // The arguments are the input list, an empty output list and, at index 2, the slot read as the
    // message when the write fails.
    QVariantList args{in, QVariantList(), QString()};
    // Only a result of 0 counts as success.
    int result = 1;
    if (!plain) {
        args[2] = QStringLiteral("Nombre de tabla o de campo no válido.");
    } else {
        try {
            result = m_remote->appServer()->call(QStringLiteral("EjecutarSQL"), args).toInt();
        } catch (const Exception &e) {
            result = 1;
            args[2] = e.message();
        }
    }
    // The dataset is reopened to read the new identifier and positioned back on the record by its
    // keys: one key passes its value, several keys pass the list.
    if (result == 0) {
        ds.close();
        ds.open();
        ds.locate(GetNameOfKeys(), keyValues.size() == 1 ? keyValues.first() : QVariant(keyValues), LocateOption::CaseInsensitive);
        return;
    }
    failWriteBack(args.at(2).toString(), sql, guid, keyValues);
}

void TAdjButton::failWriteBack(const QString &message, const QString &statement, const QString &guid, const QVariantList &keyValues)
{
    QStringList params;
    for (const QVariant &v : keyValues)
        params << valueText(v);
    // The message says what became of the files just stored: gone, or still in the service under
    // the identifier below, for the administrator to remove.
    const QString dropped = m_dialog ? m_dialog->DescartarGrupo() : QStringLiteral("No hay diálogo de adjuntos.");
    const QString fate = dropped.isEmpty()
        ? QStringLiteral("Se eliminaron los Adjuntos Cargados.")
        : QStringLiteral("No se pudieron eliminar los Adjuntos Cargados (%1); quedan en el servicio con el ADJ_GUID indicado.").arg(dropped);
    setGlyph(QStringLiteral("ADJ"));
    // The five-value arg fills %1 to %5 with table, message, statement, identifier and parameters;
    // the last arg then fills %6 with what became of the files.
    throw Exception(QStringLiteral("Error Actualizando %1 : %2 \r\r%6\rConsulta Ejecutada: <%3>\rADJ_GUID: %4\rParámetros: %5")
                        .arg(m_table.trimmed(), message, statement, guid, params.join(QStringLiteral(" - ")), fate));
}

void TAdjButton::writeBackWithEdit(const QString &guid)
{
    DataSet &ds = *m_dataset;
    QVariantList keyValues;
    for (const auto &k : m_keys)
        keyValues << k.second;
    // The columns the plain write-back sets, written into the edit; a column the screen shows read-only
    // is opened for this write only.
    const QList<std::pair<QString, QVariant>> values{{kAdjGuid, guid},
                                                     {QStringLiteral("ACT_USUA"), m_usuario},
                                                     {QStringLiteral("ACT_HORA"), brisel::now()},
                                                     {QStringLiteral("ACT_ESTA"), QStringLiteral("M")}};
    QList<std::pair<Field *, QVariant>> before;
    // Opens a read-only field for one write and restores the flag even when setValue throws.
    const auto put = [](Field *f, const QVariant &v) {
        const bool readOnly = f->readOnly();
        f->setReadOnly(false);
        const auto restore = qScopeGuard([&] { f->setReadOnly(readOnly); });
        f->setValue(v);
    };
    // Puts back the values held before this write, skipping any field that refuses.
    const auto putBack = [&] {
        for (const auto &[f, v] : std::as_const(before)) {
            try {
                put(f, v);
            } catch (...) {
            }
        }
    };
    const QString statement = QStringLiteral("Guardar el registro en edición con ADJ_GUID");
    try {
        for (const auto &[name, value] : values) {
            // A column the dataset lacks is skipped; each present field's old value is saved
            // before it is written.
            if (Field *f = ds.findField(name)) {
                before.append({f, f->value()});
                put(f, value);
            }
        }
        ds.post();
    } catch (const Exception &e) {
        // The typed values stay in the edit; only the group leaves it, since its files are removed.
        if (ds.inEditMode())
            putBack();
        failWriteBack(e.message(), statement, guid, keyValues);
    }
    if (ds.inEditMode()) {
        // A save the server refused (the reconcile answer): the record stays in edit with what was typed.
        putBack();
        failWriteBack(QStringLiteral("el registro no se guardó y sigue en edición con los cambios digitados."), statement, guid, keyValues);
    }
}
