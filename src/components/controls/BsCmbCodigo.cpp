/*
 * Keeps the code box's items in the combo itself and its codes in a separate list; codigo goes
 * through codigoAt, which checks bounds before reading.
 */
#include "components/controls/BsCmbCodigo.h"

#include "platform/core/Exceptions.h"

QString codigoAt(const QStringList &codigos, int index)
{
    // A negative index, such as currentIndex gives with nothing selected, also throws here.
    if (index < 0 || index >= codigos.size())
        throw brisel::ListIndexError(QStringLiteral("List index out of bounds (%1)").arg(index));
    return codigos.at(index);
}

TBsCmbCodigo::TBsCmbCodigo(QWidget *parent)
    : QComboBox(parent)
{
}

QStringList TBsCmbCodigo::Items() const
{
    QStringList items;
    for (int i = 0; i < count(); ++i)
        items.append(itemText(i));
    return items;
}

void TBsCmbCodigo::setItems(const QStringList &items)
{
    clear();
    addItems(items);
}

QString TBsCmbCodigo::codigo(int index) const
{
    return codigoAt(m_codigos, index);
}
