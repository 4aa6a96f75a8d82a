/*
 * Turns the storage service's XML list description into one map per attachment, checking the
 * text's size, its XML shape and its nesting depth before reading values. Elements at depth 2
 * start and end a row. Elements at depth 3 are columns whose text is kept when the name is a known
 * column, and deeper elements are walked but ignored.
 */
#include "components/documents/AdjuntosLista.h"

#include "platform/core/Exceptions.h"
#include "platform/soap/SoapSettings.h"
#include "platform/soap/XmlShape.h"

#include <QXmlStreamReader>

namespace brisel::documents {

QList<ServiceListRow> parseServiceList(const QString &description)
{
    // The size test comes first, so an oversized text is refused before it is trimmed or parsed.
    if (description.size() > kMaxServiceListSize)
        throw Exception(QStringLiteral("La lista de adjuntos del servicio es demasiado grande."));
    // The service answers a group without files with an empty description.
    if (description.trimmed().isEmpty())
        return {};
    const QString shape = soap::xmlShapeError(QStringView(description), soap::XmlLimits{soap::kMaxReplyElements, soap::kMaxReplyAttributes});
    if (!shape.isEmpty())
        throw Exception(QStringLiteral("La lista de adjuntos del servicio está mal formada: %1").arg(shape));
    static const QStringList columns = {QStringLiteral("COD_EMPR"), QStringLiteral("RAD_CONT"), QStringLiteral("ADJ_CONT"),
                                        QStringLiteral("ADJ_NOMB"), QStringLiteral("ADJ_GUID"), QStringLiteral("UPL_INTF"),
                                        QStringLiteral("TIP_DOCU")};
    QList<ServiceListRow> rows;
    QXmlStreamReader xml(description);
    int depth = 0;
    ServiceListRow row;
    QString column;
    QString value; // gathered here: a text may come in many pieces
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement:
            if (++depth > kMaxServiceListDepth)
                throw Exception(QStringLiteral("La lista de adjuntos del servicio está mal formada."));
            if (depth == 2)
                row.clear();
            else if (depth == 3) {
                // Upper-cased so that an element written in lower case still matches the column
                // list.
                column = xml.name().toString().toUpper();
                value.clear();
            }
            break;
        case QXmlStreamReader::Characters:
            if (depth == 3 && columns.contains(column))
                value += xml.text();
            break;
        case QXmlStreamReader::EndElement:
            // An empty text leaves the column out of the row instead of storing an empty string,
            // and a repeated column overwrites the earlier value.
            if (depth == 3 && columns.contains(column) && !value.isEmpty())
                row[column] = value;
            if (depth == 2) {
                // Converts TIP_DOCU to an integer: " 7 " becomes 7, and a text that is not a
                // number becomes 0 through toInt. Every child of the root yields a row, even one
                // with no known column, which is then an empty map.
                if (row.contains(QStringLiteral("TIP_DOCU")))
                    row[QStringLiteral("TIP_DOCU")] = row.value(QStringLiteral("TIP_DOCU")).toString().trimmed().toInt();
                rows.append(row);
            }
            --depth;
            break;
        default:
            break;
        }
    }
    // A document cut short raises here even after rows were gathered, so a partial list is never
    // returned.
    if (xml.hasError())
        throw Exception(QStringLiteral("La lista de adjuntos del servicio está mal formada: %1").arg(xml.errorString()));
    return rows;
}

} // namespace brisel::documents
