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
    addItems(items);
}

QString TBsListCodigo::codigo(int index) const
{
    return codigoAt(m_codigos, index);
}
