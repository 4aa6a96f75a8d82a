/*
 * Serves the storage service from memory: groups are kept per company under their identifier, and
 * each file under a line number inside its group. Group numbers come from a per-company counter in
 * m_lastGroup and line numbers from each group's lastLine; both start at 1 and only grow until
 * clear(). Storing finds or opens a group by identifier and listing reads it the same way.
 * Fetching and dropping locate the group by number through findGroup. The hook runs after each
 * store and each dropped file.
 */
#include "platform/soap/testing/StorageStandIn.h"

#include "platform/soap/SoapWriter.h"

#include <QUuid>
#include <QXmlStreamWriter>

namespace brisel {

namespace {

// The header is trimmed before conversion; a missing or non-numeric header gives 0.
int intHeader(const DocumentCall &call, const QString &name)
{
    return call.header(name).trimmed().toInt();
}

} // namespace

StorageStandIn::StorageStandIn(QObject *parent)
    : DocumentServiceStandIn({QLatin1String(kPath), QStringLiteral("singleWsdl"), QStringLiteral("IMTOMServiceManager"),
                              QStringLiteral("Talvenor.MTOM.Documentation"),
                              QStringLiteral("http://schemas.datacontract.org/2004/07/MTOMServiceManager"),
                              QStringLiteral("SMTOMServiceManager"), QStringLiteral("BasicHttpBinding_IMTOMServiceManager")},
                             parent)
{
}

StorageStandIn::~StorageStandIn() = default;

// QMap values come out in ascending line order; an unknown company or identifier gives an empty
// list.
QList<StoredAttachment> StorageStandIn::files(int company, const QString &guid) const
{
    const auto c = m_groups.constFind(company);
    if (c == m_groups.constEnd())
        return {};
    const auto g = c->constFind(guid);
    return g == c->constEnd() ? QList<StoredAttachment>() : g->files.values();
}

// value() yields a default Group for an unknown company or identifier, so its number 0 means
// unknown.
int StorageStandIn::groupNumber(int company, const QString &guid) const
{
    return m_groups.value(company).value(guid).number;
}

int StorageStandIn::fileCount() const
{
    int n = 0;
    for (const auto &c : m_groups) {
        for (const Group &g : c)
            n += int(g.files.size());
    }
    return n;
}

// Clearing the counters as well makes the next group of each company number 1 again.
void StorageStandIn::clear()
{
    m_groups.clear();
    m_lastGroup.clear();
}

// The groups are keyed by identifier, so finding one by number scans the company's groups. The
// pointer stays valid only until m_groups changes.
StorageStandIn::Group *StorageStandIn::findGroup(int company, int number)
{
    auto c = m_groups.find(company);
    if (c == m_groups.end())
        return nullptr;
    for (Group &g : *c) {
        if (g.number == number)
            return &g;
    }
    return nullptr;
}

// Operations are checked in this order, and the body-element check runs only for operations not
// matched earlier.
StandInResponse StorageStandIn::handle(const DocumentCall &call)
{
    const QString op = call.operation;
    if (op == u"LoadFileOnNativeStorageSelvane")
        return store(call);
    if (op == u"ViewListOfAttachments")
        return list(call);
    // KEY carries the group number and CURRENT the line. Converting CURRENT with toUInt turns a
    // negative or non-numeric value into 0, which matches no line because lines start at 1.
    if (op == u"GetFileFromNativeStorage")
        return fetch(call, intHeader(call, QStringLiteral("EMPRESA")), intHeader(call, QStringLiteral("KEY")),
                     int(call.header(QStringLiteral("CURRENT")).trimmed().toUInt()));
    if (op == u"GetFileUploadFromDataBase") {
        // The database-kept variant names the file by attachment group and record.
        const QByteArray bytes = [&] {
            // Here ADJUNTO is the group number and REGISTRO the line. An unknown group or line
            // yields empty bytes instead of a fault.
            Group *g = findGroup(intHeader(call, QStringLiteral("EMPRESA")), intHeader(call, QStringLiteral("ADJUNTO")));
            return g ? g->files.value(intHeader(call, QStringLiteral("REGISTRO"))).bytes : QByteArray();
        }();
        return bytesReply(op, bytes);
    }
    if (op == u"DropFileOnNativeStorage")
        return drop(call, false);
    if (op == u"DropAllFilesOnNativeStorage")
        return drop(call, true);
    if (op == u"GetFileFromNativeStorageW" || op == u"GetFileFromStorageGUID" || op == u"GetFileUploadFromDataBaseW")
        return bytesReply(op, {});
    if (op == u"GetSecureDocumentFromProvider" || op == u"ElectronicSignBinaryOnProvider" || op == u"StampBinaryOnProvider"
        || op == u"SignDigitalBinaryOnProvider" || op == u"LoadFileOnNativeStorage" || op == u"LoadFileInServer")
        return echoWrapper(call);
    if (call.body.name != op)
        return fault(QStringLiteral("s:Client"), QStringLiteral("La acción %1 no corresponde al elemento %2").arg(op, call.body.name));
    return resultReply(op, 0, op);
}

StandInResponse StorageStandIn::store(const DocumentCall &call)
{
    const int company = intHeader(call, QStringLiteral("EMPRESA"));
    QString guid = call.header(QStringLiteral("GUID")).trimmed();
    // A new identifier is upper-case and without braces, and the reply returns it so the client
    // learns which group was opened.
    if (guid.isEmpty())
        guid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    // operator[] creates the company and group entries on first use; a group number of 0 marks one
    // just created.
    Group &g = m_groups[company][guid];
    if (g.number == 0) {
        // A company's first group gets 1 and its next new identifier gets 2.
        g.number = ++m_lastGroup[company];
        g.guid = guid;
    }
    StoredAttachment f;
    f.company = company;
    f.group = g.number;
    f.guid = guid;
    f.line = ++g.lastLine;
    f.name = call.header(QStringLiteral("FILE"));
    f.type = intHeader(call, QStringLiteral("TIPO"));
    f.program = call.header(QStringLiteral("PROGRAMA"));
    f.table = call.header(QStringLiteral("TABLA"));
    f.key = call.header(QStringLiteral("LLAVE"));
    f.bytes = call.bodyBytes(QStringLiteral("P_ObjectFileSOAP"));
    g.files.insert(f.line, f);
    if (m_hook)
        m_hook({StorageEvent::Stored, f});
    return resultReply(call.operation, 0, guid);
}

StandInResponse StorageStandIn::list(const DocumentCall &call) const
{
    const int company = intHeader(call, QStringLiteral("EMPRESA"));
    const QString guid = call.header(QStringLiteral("GUID")).trimmed();
    // An unknown group is treated as an empty one here too.
    if (m_blankEmptyList && files(company, guid).isEmpty())
        return resultReply(call.operation, 0, QString());
    QString xml;
    QXmlStreamWriter w(&xml);
    w.writeStartElement(QStringLiteral("ADJUNTOS"));
    // One ADJUNTO element is written per file, in line order, with UPL_INTF always "N".
    for (const StoredAttachment &f : files(company, guid)) {
        w.writeStartElement(QStringLiteral("ADJUNTO"));
        w.writeTextElement(QStringLiteral("COD_EMPR"), QString::number(f.company));
        w.writeTextElement(QStringLiteral("RAD_CONT"), QString::number(f.group));
        w.writeTextElement(QStringLiteral("ADJ_CONT"), QString::number(f.line));
        w.writeTextElement(QStringLiteral("ADJ_NOMB"), f.name);
        w.writeTextElement(QStringLiteral("TIP_DOCU"), QString::number(f.type));
        w.writeTextElement(QStringLiteral("ADJ_GUID"), f.guid);
        w.writeTextElement(QStringLiteral("UPL_INTF"), QStringLiteral("N"));
        w.writeEndElement();
    }
    w.writeEndElement();
    return resultReply(call.operation, 0, xml);
}

StandInResponse StorageStandIn::fetch(const DocumentCall &call, int company, int group, int line)
{
    Group *g = findGroup(company, group);
    // A missing file is a SOAP fault here, while drop answers code 1 in a normal reply.
    if (!g || !g->files.contains(line)) {
        return fault(QStringLiteral("s:Server"),
                     QStringLiteral("No existe el adjunto %1 del grupo %2 de la empresa %3").arg(line).arg(group).arg(company));
    }
    return bytesReply(call.operation, g->files.value(line).bytes);
}

StandInResponse StorageStandIn::drop(const DocumentCall &call, bool all)
{
    const int company = intHeader(call, QStringLiteral("EMPRESA"));
    const int group = intHeader(call, QStringLiteral("KEY"));
    const int line = int(call.header(QStringLiteral("CURRENT")).trimmed().toUInt());
    Group *g = findGroup(company, group);
    // Dropping all only needs the group to exist, so an empty group still answers code 0. The
    // group entry itself is kept.
    if (!g || (!all && !g->files.contains(line)))
        return resultReply(call.operation, 1, QStringLiteral("No existe el adjunto %1 del grupo %2").arg(line).arg(group));
    // The lines are copied before the loop because take() changes the map being walked.
    const QList<int> lines = all ? g->files.keys() : QList<int>{line};
    for (int l : lines) {
        StoredAttachment f = g->files.take(l);
        // The bytes are cleared before the hook runs, so a Dropped event carries the file's fields
        // without its content.
        f.bytes.clear();
        if (m_hook)
            m_hook({StorageEvent::Dropped, f});
    }
    return resultReply(call.operation, 0, call.operation);
}

// Wraps the reply in an element named after the request's body element in the interface namespace.
// InfoMessage holds code 0 and the operation's name. ObjectFile is copied back as base64 only when
// the request body has it.
StandInResponse StorageStandIn::echoWrapper(const DocumentCall &call) const
{
    // The wrapper comes back with its file and a message naming the operation.
    const QString tns = interfaceNamespace();
    const QString dc = dataContractNamespace();
    soap::SoapWriter w({{QStringLiteral("tns"), tns}, {QStringLiteral("dc"), dc}});
    w.beginBody();
    w.startElement(tns, call.body.name);
    w.startElement(tns, QStringLiteral("InfoMessage"));
    w.writeInt(dc, QStringLiteral("CODIGO_SALIDA"), 0);
    w.writeString(dc, QStringLiteral("DESCRIPCION_SALIDA"), call.operation);
    w.endElement();
    if (call.body.child(u"ObjectFile"))
        w.writeBase64(tns, QStringLiteral("ObjectFile"), call.bodyBytes(QStringLiteral("ObjectFile")));
    return envelopeReply(w.finish());
}

} // namespace brisel
