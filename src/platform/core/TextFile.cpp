#include "platform/core/TextFile.h"

#include "platform/core/Exceptions.h"

#include <QFile>

namespace brisel {

TextFile::TextFile() = default;

TextFile::~TextFile()
{
    if (m_file && m_file->isOpen())
        m_file->close(); // a destructor must not raise: what was written is flushed or lost with the file
}

void TextFile::assign(const QString &fileName)
{
    close();
    m_fileName = fileName;
}

bool TextFile::isOpen() const
{
    return m_file && m_file->isOpen();
}

void TextFile::open(bool keepContent)
{
    close();
    if (m_fileName.isEmpty())
        throw IOError(QStringLiteral("Error de entrada/salida: el archivo no tiene nombre."));
    auto file = std::make_unique<QFile>(m_fileName);
    const QIODevice::OpenMode mode = QIODevice::WriteOnly | (keepContent ? QIODevice::Append : QIODevice::Truncate);
    if (!file->open(mode))
        throw IOError(QStringLiteral("Error de entrada/salida en el archivo %1: %2").arg(m_fileName, file->errorString()));
    m_file = std::move(file);
}

void TextFile::rewrite()
{
    open(false);
}

void TextFile::append()
{
    open(true);
}

void TextFile::put(const QByteArray &bytes)
{
    if (!isOpen())
        throw IOError(QStringLiteral("Error de entrada/salida: el archivo no está abierto."));
    if (m_file->write(bytes) != bytes.size())
        throw IOError(QStringLiteral("Error de entrada/salida en el archivo %1: %2").arg(m_fileName, m_file->errorString()));
}

void TextFile::write(const QString &text)
{
    put(text.toUtf8());
}

void TextFile::writeLine(const QString &text)
{
    put(text.toUtf8() + '\n');
}

void TextFile::flush()
{
    if (!isOpen())
        throw IOError(QStringLiteral("Error de entrada/salida: el archivo no está abierto."));
    if (!m_file->flush())
        throw IOError(QStringLiteral("Error de entrada/salida en el archivo %1: %2").arg(m_fileName, m_file->errorString()));
}

void TextFile::close()
{
    if (!isOpen()) {
        m_file.reset();
        return;
    }
    const bool flushed = m_file->flush();
    const QString error = m_file->errorString();
    m_file->close();
    m_file.reset();
    if (!flushed)
        throw IOError(QStringLiteral("Error de entrada/salida en el archivo %1: %2").arg(m_fileName, error));
}

} // namespace brisel
