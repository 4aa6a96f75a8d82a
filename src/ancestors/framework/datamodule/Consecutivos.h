#pragma once
// Document numbering of a process screen, over the server's numbering functions (called through
// `Generic`). Leer_Consecutivo reads the current number of a numbered document and reserves it for this
// session; Actualizar_Consecutivo confirms it and advances the sequence. A number counts as issued only
// once confirmed: a screen that reads and never confirms (it gives up, closes, or its program ends)
// leaves the number to the next reader. While another session holds the sequence the server answers
// "busy" at once. Another screen issuing documents confirms its number within moments, so a read that
// meets a held number asks again for a few seconds (the window painted, a wait cursor, no input taken)
// before it gives up; the other user may also hold the number for minutes, and then the read gives
// kInUse. A confirm answers false at once. inUse() with the server's text in inUseMessage() tells the
// screen why. Errors are never shown: they give -1 or false, and their text goes to the debug log when one is
// set.
//
// The order for a screen: read, write the document with the number in a table whose key holds it, then
// confirm at once. A client that dies after the read leaves the number to the next reader once its lease
// ends (no gap); one that dies after writing and before confirming also leaves it free, so the next
// reader's write is refused by the key: that screen confirms the taken number and reads again. Where a
// gap is acceptable and no key holds the number, confirm before writing: a number then is never given
// twice, and a client that dies before its write leaves a gap.
#include <QDateTime>
#include <QString>
#include <QVariant>
#include <functional>
#include <optional>

class SDCOMConnection;

namespace brisel {

class RemoteConnection;

class DocumentNumbering {
public:
    /// A call of a remote function as TFrmCliAncestro::ExecRemoteFunctionTS makes it: the server's
    /// status, the results in `out`, the server's error text in `error`.
    using RemoteCall = std::function<int(const QString &function, const QVariant &in, QVariant &out, QString &error)>;
    /// Receives the text of each failure (the screen's SQL debug log).
    using DebugLog = std::function<void(const QString &text)>;

    explicit DocumentNumbering(RemoteCall call, DebugLog log = {});
    /// Remote calls over a connection (watched: a connection that is gone fails the call).
    static RemoteCall over(SDCOMConnection *connection);
    static RemoteCall over(RemoteConnection *connection);

    /// The read's answer while another session holds the document's number.
    static constexpr qint32 kInUse = -4;
    /// How long a read waits for another session to confirm or give up the number it holds.
    static constexpr int kInUseWaitMs = 5000;
    /// That wait for this object (0: none, the read answers at once).
    void setInUseWaitMs(int ms) { m_inUseWaitMs = qMax(0, ms); }
    int inUseWaitMs() const { return m_inUseWaitMs; }

    /// The current number of the document, reserved for this session; or -1 (no such document, or an
    /// error), 0 (the document is not numbered), -3 (no value of its sequence for the period of `Fecha`,
    /// or a sequence of unknown kind), -2 (the number is above the period's maximum), kInUse (another
    /// session held the number for the whole wait).
    qint32 Leer_Consecutivo(quint16 Empresa, quint16 Documento, const QDateTime &Fecha);
    /// Confirms the number this session read (or, without one, the current number) and advances the
    /// sequence. The confirm names the number read, so that one sent again after its answer was lost
    /// (the server kept it) answers true without advancing twice. The result: true when it advanced or the document is not numbered; false when the document is
    /// absent, its sequence has no period row or unknown kind, nothing could advance, another session
    /// holds the sequence (inUse()), or an error.
    bool Actualizar_Consecutivo(quint16 Empresa, quint16 Documento, const QDateTime &Fecha);

    /// Whether the last call was answered "another session holds the sequence", and the server's text.
    bool inUse() const { return !m_inUseMessage.isEmpty(); }
    QString inUseMessage() const { return m_inUseMessage; }

private:
    /// The first result of the function; invalid on failure or when another session holds the sequence.
    /// `answered` tells whether the server gave a result.
    QVariant call(const char *function, quint16 company, quint16 document, const QDateTime &date, const QVariant &named = {},
                  bool *answered = nullptr);

    /// The number last read and not yet confirmed, and what it was read for.
    struct ReadNumber {
        quint16 company = 0;
        quint16 document = 0;
        int year = 0;
        int month = 0;
        qint32 number = 0;
    };
    std::optional<ReadNumber> m_read;

    RemoteCall m_call;
    DebugLog m_log;
    QString m_inUseMessage;
    int m_inUseWaitMs = kInUseWaitMs;
};

} // namespace brisel
