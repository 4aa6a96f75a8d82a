#include "platform/core/PeerText.h"

#include "platform/core/SecretText.h"

namespace brisel {

Q_LOGGING_CATEGORY(lcPeerText, "brisel.error")

QString screenText(const QString &text, qsizetype limit)
{
    if (text.size() <= limit)
        return text;
    static const QString ellipsis = QStringLiteral("…");
    const qsizetype room = qMax<qsizetype>(limit - ellipsis.size(), 0);
    qsizetype cut = room;
    // At a word's end when one is near; never inside a surrogate pair.
    qsizetype blank = cut;
    while (blank > room / 2 && !text[blank].isSpace())
        --blank;
    if (blank > room / 2)
        cut = blank;
    else if (cut > 0 && text[cut].isLowSurrogate())
        --cut;
    while (cut > 0 && text[cut - 1].isSpace())
        --cut;
    return text.left(cut) + ellipsis;
}

QString peerTextForScreen(const QString &peerText)
{
    // a peer may quote what it was sent: its credentials are masked wherever the text goes
    const QString text = maskSecrets(peerText);
    if (text.size() <= kScreenTextChars)
        return text;
    qCWarning(lcPeerText).noquote() << text;
    return screenText(text);
}

} // namespace brisel
