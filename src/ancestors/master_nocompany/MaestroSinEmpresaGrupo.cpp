// The group delete and group update of the master form without company as one statement on the
// server with its GN_LOGBO row (the record-by-record walks are the base form's). The statements, the
// server's inputs and the log row are the framework's (GroupOperations.h); this file holds the
// questions, the rights and this form's rule that a statement on the server reads one table only.
#include "ancestors/framework/group/FrmGnUpdate.h"
#include "ancestors/framework/group/GroupOperations.h"
#include "ancestors/master_nocompany/MaestroSinEmpresa.h"
#include "components/controls/BNotas.h"
#include "components/controls/BSDBQbe.h"
#include "components/data/SClientDataSet.h"
#include "components/data/SDCOMConnection.h"
#include "platform/core/Dialogs.h"
#include "platform/core/Exceptions.h"

#include <memory>

using namespace brisel;

namespace {

const QString kSingleTable = QStringLiteral("La consulta principal debe ser de una única tabla.");

bool yes(const QString &question, const QString &caption)
{
    return MessageBox(question, caption, MB_YESNO | MB_ICONQUESTION) == DialogResult::Yes;
}

} // namespace

void TfrmMaestroSinEmpresa::LogGeneral1Click()
{
    if (!rights::allowed(gpStPerBor)) {
        MessageBox(QStringLiteral("Usuario No Tiene Permiso De Borrado"), NotasBrisel->TituloForma(), MB_OK | MB_ICONWARNING);
        return;
    }
    auto *query = qobject_cast<SClientDataSet *>(masterQuery());
    if (!query)
        return;
    ensureNoPendingChanges();
    // The statement is built (and a query over several tables refused) before the question.
    QStringList lines;
    GenerarSqlBorrado(lines);
    if (!groupops::liveSelection(query))
        throw Exception(groupops::kNoSelectionDelete);
    if (!yes(QStringLiteral("Realmente Desea Borrar Toda La Selección?"), NotasBrisel->TituloForma()))
        return;
    const QString statement = groupops::joinStatement(lines);
    std::unique_ptr<TBDiccParams> params;
    ObtenerDiccParams(query, params);
    QString error;
    if (groupops::EjecutarSQL(DCOMCnction, groupops::ejecutarSqlInputs(statement, {}, params.get()), error) == 1)
        throw Exception(QStringLiteral("Error al borrar los Registros seleccionados: \r") + error);
    GenerarLog(statement, QStringLiteral("D"));
    query->close();
}

void TfrmMaestroSinEmpresa::LogGeneral2Click()
{
    if (!rights::allowed(gpStPerMod)) {
        MessageBox(QStringLiteral("Usuario No Tiene Permiso De Actualización en Grupo"), NotasBrisel->TituloForma(),
                   MB_OK | MB_ICONWARNING);
        return;
    }
    auto *query = qobject_cast<SClientDataSet *>(masterQuery());
    if (!query)
        return;
    if (!ValidarTabla())
        throw Exception(kSingleTable);
    ensureNoPendingChanges();
    if (!groupops::liveSelection(query))
        throw Exception(groupops::kNoSelectionUpdate);
    auto form = std::make_unique<TFrmGnUpdate>(this);
    form->FStDriverDB = gStDriver;
    QString statement;
    if (!form->FboGn_EstructurarUpdate(Lista, {}, query, statement, gStCodiUsua))
        return;
    if (!yes(QStringLiteral("Realmente Desea Actualizar Toda La Selección?"), NotasBrisel->TituloForma()))
        return;
    statement = statement.trimmed();
    QString error;
    std::unique_ptr<TBDiccParams> params;
    ObtenerDiccParams(query, params);
    const QVariantList leading{gStCodiUsua.trimmed(), groupops::serverDateTime(DCOMCnction), QStringLiteral("M")};
    if (groupops::EjecutarSQL(DCOMCnction, groupops::ejecutarSqlInputs(statement, leading, params.get()), error) == 1)
        throw Exception(QStringLiteral("Error al actualizar los Registros seleccionados: \r") + error);
    GenerarLog(statement, QStringLiteral("E"));
    query->close();
}
