#include "design/PaletteEntries.h"

#include "design/PaletteIcons.h"

#include "components/controls/BDrawCalendarNew.h"
#include "components/controls/BEmplindi.h"
#include "components/controls/BNavegador.h"
#include "components/controls/BNivel.h"
#include "components/controls/BNotas.h"
#include "components/controls/BPField.h"
#include "components/controls/BPQuery.h"
#include "components/controls/BSDBQbe.h"
#include "components/controls/BSDBTree.h"
#include "components/controls/BriselDBgrid.h"
#include "components/controls/BsCmbCodigo.h"
#include "components/controls/BsDivPol.h"
#include "components/controls/BsFecha.h"
#include "components/controls/BsHora.h"
#include "components/controls/BsListCodigo.h"
#include "components/controls/DBCmbCodigoBox.h"
#include "components/controls/DrawCalendar.h"
#include "components/controls/HLLabel.h"
#include "components/controls/MultiProceso.h"
#include "components/controls/REditBrisel.h"
#include "components/controls/XpButton.h"
#include "components/controls/XpCheckBox.h"
#include "components/documents/AdjButton.h"
#include "components/documents/BAdjPaqam.h"

namespace brisel::design {

namespace {

template <class W>
QWidget *make(QWidget *parent)
{
    return new W(parent);
}

PaletteEntry entry(const char *className, const char *header, QSize size, QIcon (*icon)(), QWidget *(*create)(QWidget *))
{
    const QString name = QString::fromLatin1(className);
    // New instances are named as the suite's forms name them: the class without its leading "T".
    return PaletteEntry{name, QStringLiteral("components/") + QString::fromLatin1(header), name.mid(1), size, icon, create};
}

} // namespace

const std::vector<PaletteEntry> &paletteEntries()
{
    // Sizes are those each class is created with; where a class keeps the size of the control it
    // derives from (grid, combo and list boxes, tree, rich edit, label, company button), the usual
    // default of that kind of control.
    static const std::vector<PaletteEntry> entries{
        entry("TBSDBQbe", "controls/BSDBQbe.h", {28, 28}, &icons::bsDbQbe, &make<TBSDBQbe>),
        entry("TBsDivPol", "controls/BsDivPol.h", {28, 28}, &icons::bsDivPol, &make<TBsDivPol>),
        // 7 columns of 84 and 7 rows of 50 pixels with 6 grid lines of 1 pixel between them.
        entry("TDrawCalendar", "controls/DrawCalendar.h", {594, 356}, nullptr, &make<TDrawCalendar>),
        entry("TBDrawCalendarNew", "controls/BDrawCalendarNew.h", {594, 356}, nullptr, &make<TBDrawCalendarNew>),
        entry("TBriselDBgrid", "controls/BriselDBgrid.h", {320, 120}, nullptr, &make<TBriselDBgrid>),
        entry("TAdjButton", "documents/AdjButton.h", {22, 22}, &icons::adjButton, &make<TAdjButton>),
        entry("TBsCmbCodigo", "controls/BsCmbCodigo.h", {145, 21}, nullptr, &make<TBsCmbCodigo>),
        entry("TDBCmbCodigoBox", "controls/DBCmbCodigoBox.h", {145, 21}, nullptr, &make<TDBCmbCodigoBox>),
        entry("TBSDBTree", "controls/BSDBTree.h", {121, 97}, nullptr, &make<TBSDBTree>),
        entry("TBEmplindi", "controls/BEmplindi.h", {16, 16}, nullptr, &make<TBEmplindi>),
        // Ten buttons of 24 x 18 shown; the last two have no glyph and stay hidden.
        entry("TBNavegador", "controls/BNavegador.h", {240, 18}, nullptr, &make<TBNavegador>),
        entry("TREditBrisel", "controls/REditBrisel.h", {185, 89}, nullptr, &make<TREditBrisel>),
        entry("TBsFecha", "controls/BsFecha.h", {28, 28}, &icons::bsFecha, &make<TBsFecha>),
        entry("TBsHora", "controls/BsHora.h", {28, 28}, &icons::bsHora, &make<TBsHora>),
        entry("TBNivel", "controls/BNivel.h", {28, 28}, &icons::bNivel, &make<TBNivel>),
        entry("THLLabel", "controls/HLLabel.h", {65, 13}, nullptr, &make<THLLabel>),
        entry("TBPField", "controls/BPField.h", {24, 21}, &icons::bPField, &make<TBPField>),
        entry("TBPQuery", "controls/BPQuery.h", {28, 28}, &icons::bPQuery, &make<TBPQuery>),
        entry("TMultiProceso", "controls/MultiProceso.h", {23, 22}, nullptr, &make<TMultiProceso>),
        entry("TBNotas", "controls/BNotas.h", {28, 28}, &icons::bNotas, &make<TBNotas>),
        entry("TxpButton", "controls/XpButton.h", {75, 25}, nullptr, &make<TxpButton>),
        entry("TxpCheckBox", "controls/XpCheckBox.h", {97, 17}, nullptr, &make<TxpCheckBox>),
        entry("TAdjPaqam", "documents/BAdjPaqam.h", {22, 22}, nullptr, &make<TAdjPaqam>),
        entry("TBsListCodigo", "controls/BsListCodigo.h", {121, 97}, nullptr, &make<TBsListCodigo>),
    };
    return entries;
}

} // namespace brisel::design
