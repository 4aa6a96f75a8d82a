#pragma once
// Bringing a text to a fixed length, as the suite's fixed-width formats and scramblers need. One
// implementation for every caller (the shared data module and the organisation tree call it too).
#include <QChar>
#include <QString>

/// The text brought to exactly `pSmLongitud` characters. A shorter text is padded with
/// `pChRelleno`: in front when `pChJustificacion` is 'D', behind when it is 'I'. A longer text keeps
/// its first characters when `pChTruncamiento` is 'D', its last ones when it is 'I'. Any other side
/// letter gives an empty text; a text of the wanted length comes back as it is.
QString CorregirLongitud(qint16 pSmLongitud, const QString &pStTexto, QChar pChTruncamiento, QChar pChRelleno, QChar pChJustificacion);
