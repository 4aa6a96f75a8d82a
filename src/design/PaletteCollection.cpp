/*
 * Builds one PaletteWidget per palette entry, in the entries' order, each parented to and owned by
 * this collection.
 */
#include "design/PaletteCollection.h"

#include "design/PaletteWidget.h"

namespace brisel::design {

PaletteCollection::PaletteCollection(QObject *parent) : QObject(parent)
{
    for (const PaletteEntry &e : paletteEntries())
        m_widgets.append(new PaletteWidget(e, this));
}

} // namespace brisel::design
