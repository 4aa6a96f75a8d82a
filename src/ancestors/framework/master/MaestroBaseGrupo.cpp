// The group operations both master forms run the same way: the field structure for the group update,
// the GN_LOGBO row, and the record-by-record delete and update. The statements on the server differ
// per form and stay with each form.
#include "ancestors/framework/group/GroupOperations.h"
#include "ancestors/framework/master/MaestroBase.h"
#include "components/controls/BNotas.h"
#include "components/controls/BSDBQbe.h"
#include "components/data/BDatasetLog.h"
#include "components/data/SClientDataSet.h"
#include "platform/core/Dialogs.h"
#include "platform/core/Exceptions.h"

#include <memory>

using namespace brisel;

namespace {

bool yes(const QString &question, const QString &caption)
{
    return MessageBox(question, caption, MB_YESNO | MB_ICONQUESTION) == DialogResult::Yes;
}

} // namespace

void TFrmMaestroBase::PLsGn_GenerarEstructura()
{
    Lista.clear();
    auto *query = qobject_cast<SClientDataSet *>(masterQuery());
    if (!query)
        return;
    auto form = std::make_unique<TFrmGnUpdate>(this);
    form->PLsGn_GenerarEstructura(query, Lista, DBQbe1->SQLUpperCase());
}

void TFrmMaestroBase::GenerarLog(const QString &statement, const QString &kind)
{
    groupops::GenerarLog(CdsTemporal, statement, kind, {m_g.gStCodiUsua, m_g.gStDirIP, gStMaquina});
}

void TFrmMaestroBase::LogRegistro1Click()
{
    if (!rights::allowed(m_g.gpStPerBor)) {
        MessageBox(QStringLiteral("Usuario No Tiene Permiso De Borrado"), NotasBrisel->TituloForma(), MB_OK | MB_ICONWARNING);
        return;
    }
    DataSet *ds = masterQuery();
    if (!ds)
        return;
    ensureNoPendingChanges();
    if (!groupops::liveSelection(ds))
        throw Exception(groupops::kNoSelectionDelete);
    if (!yes(QStringLiteral("Realmente Desea Borrar Toda La Selección ?"), NotasBrisel->TituloForma()))
        return;
    // Every record goes through the whole delete chain (audit row, guard, the derived form's handler);
    // only the guard's question is left out, and the scope clears the flag also after a failure.
    groupops::GroupWalkScope scope(*ds, &gBoBorradoGrupo);
    gBoBorradoGrupo = true;
    groupops::deleteAllRecords(*ds);
}

void TFrmMaestroBase::LogRegistro2Click()
{
    if (!rights::allowed(m_g.gpStPerMod)) {
        MessageBox(QStringLiteral("Usuario No Tiene Permiso De Actualización en Grupo"), NotasBrisel->TituloForma(),
                   MB_OK | MB_ICONWARNING);
        return;
    }
    DataSet *ds = masterQuery();
    if (!ds)
        return;
    ensureNoPendingChanges();
    if (!groupops::liveSelection(ds))
        throw Exception(groupops::kNoSelectionUpdate);
    auto form = std::make_unique<TFrmGnUpdate>(this);
    form->FStDriverDB = m_g.gStDriver;
    QString changes;
    QList<std::pair<QString, QString>> pairs;
    if (!form->FboGn_EstructurarCambios(Lista, changes, false, &pairs))
        return;
    if (!yes(QStringLiteral("Realmente Desea Actualizar Toda La Selección?"), NotasBrisel->TituloForma()) || changes.isEmpty())
        return;
    // The dialog's pairs, not its text split at each comma: a value with a comma is written whole.
    groupops::GroupWalkScope scope(*ds);
    // A record the server refused keeps no audit row: the row goes to the server with its change.
    groupops::updateAllRecords(*ds, pairs);
}
