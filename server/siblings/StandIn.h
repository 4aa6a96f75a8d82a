#pragma once
// Shared by the stand-in libraries: export marker, text conversion and the call log.
#include "platform/appserver/SiblingAbi.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <cstring>

#define BSV_EXPORT extern "C" __attribute__((visibility("default")))

namespace standin {

inline QString text(const BSvWChar *p)
{
    return p ? QString::fromUtf16(reinterpret_cast<const char16_t *>(p)) : QStringLiteral("(null)");
}

/// The program's dialog service, when the program offered it (BSvAttachHost).
inline const BSvHost *&host()
{
    static const BSvHost *attached = nullptr;
    return attached;
}

inline void attach(const BSvHost *h)
{
    host() = h && h->size >= sizeof(BSvHost) ? h : nullptr;
}

inline const BSvWChar *w(const QString &s)
{
    return reinterpret_cast<const BSvWChar *>(s.utf16());
}

/// Tells the user, through the program's dialogs, that this installation's library cannot do what
/// was asked (it stands in for the suite's own).
inline void tellNotAvailable(const QString &caption, const QString &what)
{
    const QString text = what + QStringLiteral(" no está disponible en esta instalación: la librería instalada es "
                                               "una versión de prueba. Consulte con el administrador del sistema.");
    if (const BSvHost *h = host())
        h->showInformation(0, w(caption), w(text));
}

/// Appends "entry|arg|arg..." to the file named by BRISEL_SIBLING_LOG.
inline void log(const QStringList &parts)
{
    const QByteArray path = qgetenv("BRISEL_SIBLING_LOG");
    if (path.isEmpty())
        return;
    QFile f(QString::fromLocal8Bit(path));
    if (f.open(QIODevice::Append | QIODevice::Text))
        f.write(parts.join(QLatin1Char('|')).toUtf8() + '\n');
}

/// Writes `value` into an 8-bit result buffer, cut to its capacity.
inline int32_t put(const QByteArray &value, BSvText8 *out)
{
    if (!out)
        return 1;
    out->length = size_t(value.size());
    if (out->data && out->capacity > 0) {
        const size_t n = qMin(out->length, out->capacity - 1);
        std::memcpy(out->data, value.constData(), n);
        out->data[n] = '\0';
    }
    return 0;
}

} // namespace standin
