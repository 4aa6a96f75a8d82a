#pragma once
// The master forms' own small pictures for their tool items and buttons, drawn at run time so that no
// picture file has to travel with the libraries. Unknown names give an empty icon.
#include <QIcon>
#include <QString>

namespace brisel::master {

/// "correo", "reportes", "graficas", "word", "sumatoria", "calculadora", "excel", "TBAccessExport",
/// "presentacion", "printer", "forma", "copiar", "pegar" (names matched without regard to case).
QIcon toolIcon(const QString &name);

} // namespace brisel::master
