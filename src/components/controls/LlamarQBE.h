#pragma once
// The one entry of the query-by-example dialog. The selection button (and the master forms) call it
// with the screen's field descriptors; on acceptance the condition text is appended to `Condicion`
// and the chosen filters are written back into the caller's variables.
#include "components/controls/ArCampos.h"

#include <QString>

class QWidget;

/// Runs the query-by-example dialog once and returns true when the user accepted.
/// - `owner`: the screen the dialog belongs to; its class name (derived screens carry Q_OBJECT) names
///   the folder of its saved selections under the product's selections folder. May be null (the
///   folder is then "QWidget").
/// - `BiEmple` / `NmContr`: the dataset already joins BI_EMPLE / NM_CONTR.
/// - `PermiteFiltro`: show the "&Consultas" page (status letters, contract and personal-data filters).
/// - `Tabla`: the first table or its alias; the qualifier of bare field references is made from it.
/// - `FiltroAdicionalContr`, `FiltroAdicionalEmple`: filter switches, in and out.
/// - The next 29 strings, in and out: the contract filter values (COD_CARG ... FEC_INGR of NM_CONTR,
///   in the contract grid's order), then the personal-data values (NOM_EMPL ... REL_EMPL of BI_EMPLE).
/// - `ValorIndicador`: employment-status letters (A, I, P, J, B, R), in and out.
/// - `Campos`, `CantCampos`: the descriptors and their count; each descriptor's lStValoCampo is
///   updated with the criterion typed for it.
/// - `ClausulaWhere`: 1 opens the condition with " where ", any other value with " and ".
/// - `Condicion`: the condition text (with any " order by ") is appended to it on acceptance only.
/// - `Restringir`: the selection must not be empty. `PregTodo`: kept for callers; the confirmation of
///   an empty selection is asked whatever its value.
/// - `FormatoFecha`: the date format of the date rows ("dd/mm/yyyy"); when not blank and different
///   from the process-wide short date format it becomes that format, and the format settings stop
///   following the system.
/// The out-arguments are written only when the user accepts. A criterion the condition builder
/// refuses keeps the dialog open with the builder's message; nothing is appended.
bool FboGn_LlamarQBE(QWidget *owner, bool BiEmple, bool NmContr, bool PermiteFiltro, QString &Tabla,
                     bool &FiltroAdicionalContr, bool &FiltroAdicionalEmple,
                     // contract filter values (NM_CONTR)
                     QString &CodCarg, QString &CodCcos, QString &CodCenp, QString &CodArea,
                     QString &CodGpro, QString &CodTnom, QString &TipCont, QString &TipSala,
                     QString &ForPago, QString &CodArbo, QString &IdeArbo, QString &CodNiv1,
                     QString &CodNiv2, QString &CodNiv3, QString &CodNiv4, QString &CodNiv5,
                     QString &CodNiv6, QString &CodNiv7, QString &RmtNive, QString &FecIngr,
                     // personal-data filter values (BI_EMPLE)
                     QString &NomEmpl, QString &ApeEmpl, QString &TipDocu, QString &CodInte,
                     QString &SexEmpl, QString &NacIona, QString &FecNaci, QString &EstCivi,
                     QString &RelEmpl,
                     QString &ValorIndicador, TListaArCampos &Campos, qint16 CantCampos,
                     qint16 ClausulaWhere, QString &Condicion, bool Restringir, bool PregTodo,
                     const QString &FormatoFecha);

/// The older entry without the last personal-data value (REL_EMPL); otherwise the same. The dialog's
/// "Nro. Documento" row starts empty and what the user types there is not handed back.
bool FboGn_LlamarQBE(QWidget *owner, bool BiEmple, bool NmContr, bool PermiteFiltro, QString &Tabla,
                     bool &FiltroAdicionalContr, bool &FiltroAdicionalEmple,
                     QString &CodCarg, QString &CodCcos, QString &CodCenp, QString &CodArea,
                     QString &CodGpro, QString &CodTnom, QString &TipCont, QString &TipSala,
                     QString &ForPago, QString &CodArbo, QString &IdeArbo, QString &CodNiv1,
                     QString &CodNiv2, QString &CodNiv3, QString &CodNiv4, QString &CodNiv5,
                     QString &CodNiv6, QString &CodNiv7, QString &RmtNive, QString &FecIngr,
                     QString &NomEmpl, QString &ApeEmpl, QString &TipDocu, QString &CodInte,
                     QString &SexEmpl, QString &NacIona, QString &FecNaci, QString &EstCivi,
                     QString &ValorIndicador, TListaArCampos &Campos, qint16 CantCampos,
                     qint16 ClausulaWhere, QString &Condicion, bool Restringir, bool PregTodo,
                     const QString &FormatoFecha);
