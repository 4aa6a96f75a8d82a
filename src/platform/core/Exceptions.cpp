/*
 * Builds an exception's message along with its UTF-8 copy, and raises a silent abort.
 */
#include "Exceptions.h"

namespace brisel {

Exception::Exception(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}

void abort()
{
    throw Abort(QStringLiteral("Operation aborted"));
}

} // namespace brisel
