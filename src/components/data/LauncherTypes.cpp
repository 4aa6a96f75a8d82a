/*
 * Builds the launcher's program record and the company list. TEmpresas keeps its TEmpresa items in
 * unique pointers, so Clear or destroying the list deletes them, and every index is checked before
 * an item is reached.
 */
#include "components/data/LauncherTypes.h"

#include "platform/core/Exceptions.h"

TPrograma::TPrograma(const wchar_t *pPath, const QString &pStDllName, const QString &pStCodProg, WId pHandle, WId pFormaH)
    : PatProg(pPath ? QString::fromWCharArray(pPath) : QString())
    , NomProg(pStDllName)
    , CodProg(pStCodProg)
    , Handle(pHandle)
    , FormaH(pFormaH)
{
}

TEmpresa::TEmpresa(QObject *parent) : QObject(parent) {}

TEmpresa::~TEmpresa() = default;

void TEmpresa::Assign(const QObject *source)
{
    if (const auto *other = qobject_cast<const TEmpresa *>(source)) {
        m_logo = other->m_logo;
        return;
    }
    // A null source is named "nil" in the error message.
    const QString sourceName = source ? QString::fromLatin1(source->metaObject()->className()) : QStringLiteral("nil");
    throw brisel::ConvertError(QStringLiteral("Cannot assign a %1 to a %2").arg(sourceName, QStringLiteral("TEmpresa")));
}

TEmpresas::TEmpresas(QObject *owner) : m_owner(owner) {}

TEmpresas::~TEmpresas() = default;

TEmpresa *TEmpresas::Add()
{
    m_items.push_back(std::make_unique<TEmpresa>());
    return m_items.back().get();
}

TEmpresa *TEmpresas::Items(int index) const
{
    if (index < 0 || index >= Count())
        throw brisel::ListIndexError(QStringLiteral("List index out of bounds (%1)").arg(index));
    return m_items[size_t(index)].get();
}

void TEmpresas::setItems(int index, const TEmpresa *value)
{
    // Items checks the index first, so a bad index raises ListIndexError before Assign runs; a
    // source that is not a TEmpresa then raises ConvertError.
    Items(index)->Assign(value);
}

void TEmpresas::Clear()
{
    m_items.clear();
}
