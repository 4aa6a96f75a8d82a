/*
 * Adapts one PaletteEntry to Designer's custom widget interface. Names, header and size come
 * straight from the entry, the icon is drawn lazily, and creating a widget is left to the entry's
 * factory function.
 */
#include "design/PaletteWidget.h"

#include <QXmlStreamWriter>

namespace brisel::design {

PaletteWidget::PaletteWidget(const PaletteEntry &entry, QObject *parent) : QObject(parent), m_entry(entry) {}

QIcon PaletteWidget::icon() const
{
    // The flag is set even when the entry has no icon function, so the function runs at most once
    // and an entry without one keeps an empty QIcon.
    if (!m_iconDrawn) {
        m_iconDrawn = true;
        if (m_entry.icon)
            m_icon = m_entry.icon();
    }
    return m_icon;
}

QWidget *PaletteWidget::createWidget(QWidget *parent)
{
    return m_entry.create(parent);
}

void PaletteWidget::initialize(QDesignerFormEditorInterface *)
{
    // The components hold nothing back at design time: their parent-only constructors reach no
    // server, library, timer, dialog or file.
    m_initialized = true;
}

QString PaletteWidget::domXml() const
{
    // Builds Designer's template for a new instance; for TBsFecha it names the widget BsFecha and
    // gives it the geometry 0, 0, 28, 28 from the entry.
    QString xml;
    QXmlStreamWriter w(&xml);
    w.setAutoFormatting(true);
    w.writeStartElement(QStringLiteral("ui"));
    w.writeAttribute(QStringLiteral("language"), QStringLiteral("c++"));
    w.writeStartElement(QStringLiteral("widget"));
    w.writeAttribute(QStringLiteral("class"), m_entry.className);
    w.writeAttribute(QStringLiteral("name"), m_entry.objectName);
    w.writeStartElement(QStringLiteral("property"));
    w.writeAttribute(QStringLiteral("name"), QStringLiteral("geometry"));
    w.writeStartElement(QStringLiteral("rect"));
    w.writeTextElement(QStringLiteral("x"), QStringLiteral("0"));
    w.writeTextElement(QStringLiteral("y"), QStringLiteral("0"));
    w.writeTextElement(QStringLiteral("width"), QString::number(m_entry.size.width()));
    w.writeTextElement(QStringLiteral("height"), QString::number(m_entry.size.height()));
    w.writeEndElement(); // rect
    w.writeEndElement(); // property
    w.writeEndElement(); // widget
    w.writeEndElement(); // ui
    return xml;
}

} // namespace brisel::design
