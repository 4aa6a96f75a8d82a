/*
 * Routes both public entries into one helper. Each entry gathers its 29 caller strings into an
 * array of references in a fixed order. llamar copies the first 20 into the dialog's contract
 * values and the last 9 into its personal-data values, then runs TBQBE. On acceptance it copies
 * the switches, the values and the status letters back. The entry without REL_EMPL puts a local
 * string in the last slot and tells llamar neither to pass nor to return that value.
 */
#include "components/controls/LlamarQBE.h"

#include "components/controls/BQBE.h"

#include <QWidget>

#include <array>
#include <functional>

namespace {

using ValueRefs = std::array<std::reference_wrapper<QString>, 29>;

// withRelEmpl decides whether slot 28 goes to the dialog and comes back from it.
bool llamar(QWidget *owner, bool biEmple, bool nmContr, bool permiteFiltro, QString &tabla, bool &filtroContr,
            bool &filtroEmple, const ValueRefs &values, bool withRelEmpl, QString &valorIndicador,
            TListaArCampos &campos, qint16 cantCampos, qint16 clausulaWhere, QString &condicion, bool restringir,
            const QString &formatoFecha)
{
    TBQBEArgs args;
    args.biEmple = biEmple;
    args.nmContr = nmContr;
    args.permiteFiltro = permiteFiltro;
    // tabla is only read here; llamar never writes it.
    args.tabla = tabla;
    args.filtroAdicionalContr = filtroContr;
    args.filtroAdicionalEmple = filtroEmple;
    // Slots 0 to 19 (CodCarg to FecIngr) become valoresContr in the same order.
    for (int k = 0; k < 20; ++k)
        args.valoresContr << values[k].get();
    for (int k = 20; k < 29; ++k)
        args.valoresEmple << (k < 28 || withRelEmpl ? values[k].get() : QString());
    args.valorIndicador = valorIndicador;
    args.clausulaWhere = clausulaWhere;
    args.restringir = restringir;
    args.formatoFecha = formatoFecha;

    // The class name comes from the meta-object, so a screen without its own Q_OBJECT reports its
    // nearest base's name; a null owner gives "QWidget".
    const QString ownerClass = QString::fromLatin1(owner ? owner->metaObject()->className() : "QWidget");
    // The dialog lives on the stack and is destroyed when llamar returns.
    TBQBE dialog(owner);
    // A cancel returns before any out-argument is written; campos and condicion go by reference
    // straight to run.
    if (!dialog.run(ownerClass, args, campos, cantCampos, condicion))
        return false;

    filtroContr = args.filtroAdicionalContr;
    filtroEmple = args.filtroAdicionalEmple;
    // QList::value returns an empty string for a position the dialog left out, so each slot is
    // always assigned.
    for (int k = 0; k < 20; ++k)
        values[k].get() = args.valoresContr.value(k);
    for (int k = 20; k < 29; ++k) {
        // Slot 28 is copied back only for the entry that supplies RelEmpl.
        if (k < 28 || withRelEmpl)
            values[k].get() = args.valoresEmple.value(k - 20);
    }
    valorIndicador = args.valorIndicador;
    return true;
}

} // namespace

bool FboGn_LlamarQBE(QWidget *owner, bool BiEmple, bool NmContr, bool PermiteFiltro, QString &Tabla,
                     bool &FiltroAdicionalContr, bool &FiltroAdicionalEmple, QString &CodCarg, QString &CodCcos,
                     QString &CodCenp, QString &CodArea, QString &CodGpro, QString &CodTnom, QString &TipCont,
                     QString &TipSala, QString &ForPago, QString &CodArbo, QString &IdeArbo, QString &CodNiv1,
                     QString &CodNiv2, QString &CodNiv3, QString &CodNiv4, QString &CodNiv5, QString &CodNiv6,
                     QString &CodNiv7, QString &RmtNive, QString &FecIngr, QString &NomEmpl, QString &ApeEmpl,
                     QString &TipDocu, QString &CodInte, QString &SexEmpl, QString &NacIona, QString &FecNaci,
                     QString &EstCivi, QString &RelEmpl, QString &ValorIndicador, TListaArCampos &Campos,
                     qint16 CantCampos, qint16 ClausulaWhere, QString &Condicion, bool Restringir, bool PregTodo,
                     const QString &FormatoFecha)
{
    Q_UNUSED(PregTodo) // the question about an empty selection is always asked
    const ValueRefs values = {CodCarg, CodCcos, CodCenp, CodArea, CodGpro, CodTnom, TipCont, TipSala, ForPago, CodArbo,
                              IdeArbo, CodNiv1, CodNiv2, CodNiv3, CodNiv4, CodNiv5, CodNiv6, CodNiv7, RmtNive, FecIngr,
                              NomEmpl, ApeEmpl, TipDocu, CodInte, SexEmpl, NacIona, FecNaci, EstCivi, RelEmpl};
    // withRelEmpl is true, so all 29 values travel both ways.
    return llamar(owner, BiEmple, NmContr, PermiteFiltro, Tabla, FiltroAdicionalContr, FiltroAdicionalEmple, values,
                  true, ValorIndicador, Campos, CantCampos, ClausulaWhere, Condicion, Restringir, FormatoFecha);
}

bool FboGn_LlamarQBE(QWidget *owner, bool BiEmple, bool NmContr, bool PermiteFiltro, QString &Tabla,
                     bool &FiltroAdicionalContr, bool &FiltroAdicionalEmple, QString &CodCarg, QString &CodCcos,
                     QString &CodCenp, QString &CodArea, QString &CodGpro, QString &CodTnom, QString &TipCont,
                     QString &TipSala, QString &ForPago, QString &CodArbo, QString &IdeArbo, QString &CodNiv1,
                     QString &CodNiv2, QString &CodNiv3, QString &CodNiv4, QString &CodNiv5, QString &CodNiv6,
                     QString &CodNiv7, QString &RmtNive, QString &FecIngr, QString &NomEmpl, QString &ApeEmpl,
                     QString &TipDocu, QString &CodInte, QString &SexEmpl, QString &NacIona, QString &FecNaci,
                     QString &EstCivi, QString &ValorIndicador, TListaArCampos &Campos, qint16 CantCampos,
                     qint16 ClausulaWhere, QString &Condicion, bool Restringir, bool PregTodo,
                     const QString &FormatoFecha)
{
    Q_UNUSED(PregTodo)
    QString relEmpl; // this older entry has no document-number value
    // The local relEmpl fills slot 28 so the array keeps its 29 entries; it is discarded on
    // return.
    const ValueRefs values = {CodCarg, CodCcos, CodCenp, CodArea, CodGpro, CodTnom, TipCont, TipSala, ForPago, CodArbo,
                              IdeArbo, CodNiv1, CodNiv2, CodNiv3, CodNiv4, CodNiv5, CodNiv6, CodNiv7, RmtNive, FecIngr,
                              NomEmpl, ApeEmpl, TipDocu, CodInte, SexEmpl, NacIona, FecNaci, EstCivi, relEmpl};
    // withRelEmpl is false, so the dialog's ninth personal-data value starts empty and is not
    // copied back.
    return llamar(owner, BiEmple, NmContr, PermiteFiltro, Tabla, FiltroAdicionalContr, FiltroAdicionalEmple, values,
                  false, ValorIndicador, Campos, CantCampos, ClausulaWhere, Condicion, Restringir, FormatoFecha);
}
