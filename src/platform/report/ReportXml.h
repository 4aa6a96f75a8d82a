#pragma once
// The definition of a report as versioned XML (<report version="1">, UTF-8). Writing then reading
// gives back an equal model. The reader takes outside input: size, nesting, element count and text
// length are checked while reading, declarations (DTD, entities) are refused, and any fault raises
// ReportError "Definición de reporte no válida: " + the reason, leaving the target report empty.
// Definitions of other formats (older stored designs included) are refused the same way.
#include "platform/report/ReportModel.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

class QIODevice;

namespace brisel::report {

/// A component's properties as an element tree (what save/load of a component see).
struct XmlNode {
    QString tag;
    QList<QPair<QString, QString>> attributes;
    QString text;
    QList<XmlNode> children;

    QString attribute(const QString &name, const QString &fallback = {}) const;
    bool hasAttribute(const QString &name) const;
    void setAttribute(const QString &name, const QString &value);
    XmlNode &addChild(const QString &tag);
    bool operator==(const XmlNode &) const = default;
};

/// The version this engine writes and the only one it reads.
inline constexpr int kDefinitionVersion = 1;
/// Prefix of every reader error.
QString invalidDefinitionPrefix();

QByteArray writeReport(const Report &report);
/// Replaces the design of `report` with the definition (components made through the object-type
/// registry, then their Loaded()). Throws ReportError; the report is left empty on failure.
void readReport(Report &report, const QByteArray &definition);
/// Reads at most the size limit from the device; a longer stream is refused.
void readReport(Report &report, QIODevice &device);

/// Strict conversions used by the reader and by components' load().
double parseNumber(const XmlNode &node, const QString &attribute, double fallback = 0);
bool parseBool(const XmlNode &node, const QString &attribute, bool fallback = false);
QString numberText(double value);

} // namespace brisel::report
