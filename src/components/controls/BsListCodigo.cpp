/*
 * Implements a list box whose rows show texts while a parallel Codigos list holds the code for
 * each row. It also provides static helpers that move rows together with their codes from one list
 * to another. moveSelected and moveAll repeat moveItem, which keeps rows and codes aligned only by
 * position.
 */
#include "components/controls/BsListCodigo.h"

#include "components/controls/BsCmbCodigo.h"

TBsListCodigo::TBsListCodigo(QWidget *parent)
    : QListWidget(parent)
{
}

QStringList TBsListCodigo::Items() const
{
    QStringList items;
    for (int i = 0; i < count(); ++i)
        items.append(item(i)->text());
    return items;
}

void TBsListCodigo::setItems(const QStringList &items)
{
    clear();
    // The codes are not touched here, so the caller must set Codigos to match the new rows.
    addItems(items);
}

QString TBsListCodigo::codigo(int index) const
{
    return codigoAt(m_codigos, index);
}

void TBsListCodigo::moveItem(TBsListCodigo *from, TBsListCodigo *to, int index, const DropItem &drop)
{
    // An index outside the rows does nothing.
    if (index < 0 || index >= from->count())
        return;
    QStringList fromCodes = from->Codigos();
    // value() gives an empty code when Codigos is shorter than the rows.
    const QString code = fromCodes.value(index);
    if (!drop || !drop(code)) {
        to->addItem(from->item(index)->text());
        QStringList toCodes = to->Codigos();
        toCodes << code;
        to->setCodigos(toCodes);
    }
    // takeItem hands the row over to the caller, so it is deleted here. The text was already
    // copied to `to` before this point.
    delete from->takeItem(index);
    if (index < fromCodes.size())
        fromCodes.removeAt(index);
    from->setCodigos(fromCodes);
}

void TBsListCodigo::moveSelected(TBsListCodigo *from, TBsListCodigo *to, const DropItem &drop)
{
    // The next item slides into a moved item's place, so the index only advances past unselected ones.
    int i = 0;
    while (i < from->count()) {
        if (from->item(i)->isSelected())
            moveItem(from, to, i, drop);
        else
            ++i;
    }
}

void TBsListCodigo::moveAll(TBsListCodigo *from, TBsListCodigo *to, const DropItem &drop)
{
    // Index 0 is always the next row, because each move removes the row that was first.
    while (from->count() > 0)
        moveItem(from, to, 0, drop);
}
