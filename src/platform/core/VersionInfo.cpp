#include "platform/core/VersionInfo.h"

#include "platform/core/ProductFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brisel {

void raiseOSError(int code)
{
    throw OSError(QStringLiteral("System Error.  Code: %1.\n%2").arg(code).arg(qt_error_string(code)));
}

QString VersionNote::value(const QString &name) const
{
    for (const auto &e : entries)
        if (e.first == name)
            return e.second;
    return {};
}

bool VersionNote::contains(const QString &name) const
{
    for (const auto &e : entries)
        if (e.first == name)
            return true;
    return false;
}

namespace {

constexpr quint32 kShtNote = 7;
constexpr quint32 kPtNote = 4;
constexpr quint16 kEtDyn = 3;
// Notes are small; anything larger is not ours and is not read.
constexpr quint64 kMaxNoteBlock = 1 << 20;

// Bytes of a file or of an image, read only inside their bounds.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual quint64 size() const = 0;
    virtual bool readAt(quint64 offset, quint64 length, char *out) const = 0;

    bool inBounds(quint64 offset, quint64 length) const
    {
        return offset <= size() && length <= size() - offset;
    }
};

class MemorySource : public ByteSource {
public:
    explicit MemorySource(QByteArrayView image) : m_image(image) {}
    quint64 size() const override { return quint64(m_image.size()); }
    bool readAt(quint64 offset, quint64 length, char *out) const override
    {
        if (!inBounds(offset, length))
            return false;
        if (length)
            std::memcpy(out, m_image.data() + offset, length);
        return true;
    }

private:
    QByteArrayView m_image;
};

class FileSource : public ByteSource {
public:
    explicit FileSource(const QString &fileName)
    {
        // Non-blocking so that a FIFO given by mistake cannot hang the open; it is refused below.
        m_fd = ::open(QFile::encodeName(fileName).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (m_fd < 0) {
            m_error = errno;
            return;
        }
        struct stat st {};
        if (::fstat(m_fd, &st) != 0) {
            m_error = errno;
        } else if (S_ISDIR(st.st_mode)) {
            m_error = EISDIR;
        } else if (!S_ISREG(st.st_mode)) {
            m_error = ENOEXEC;
        } else {
            m_size = quint64(st.st_size);
        }
    }
    ~FileSource() override
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileSource(const FileSource &) = delete;
    FileSource &operator=(const FileSource &) = delete;

    int error() const { return m_error; }
    quint64 size() const override { return m_size; }
    bool readAt(quint64 offset, quint64 length, char *out) const override
    {
        if (m_error || !inBounds(offset, length))
            return false;
        while (length > 0) {
            const ssize_t n = ::pread(m_fd, out, size_t(length), off_t(offset));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) // shrunk under us
                return false;
            out += n;
            offset += quint64(n);
            length -= quint64(n);
        }
        return true;
    }

private:
    int m_fd = -1;
    int m_error = 0;
    quint64 m_size = 0;
};

struct ElfHeader {
    bool is64 = false;
    bool bigEndian = false;
    quint16 type = 0;
    quint16 machine = 0;
    quint64 phoff = 0;
    quint64 shoff = 0;
    quint16 phentsize = 0;
    quint32 phnum = 0;
    quint16 shentsize = 0;
    quint32 shnum = 0;
};

class Reader {
public:
    explicit Reader(bool bigEndian) : m_big(bigEndian) {}
    quint16 u16(const char *p) const { return m_big ? qFromBigEndian<quint16>(p) : qFromLittleEndian<quint16>(p); }
    quint32 u32(const char *p) const { return m_big ? qFromBigEndian<quint32>(p) : qFromLittleEndian<quint32>(p); }
    quint64 u64(const char *p) const { return m_big ? qFromBigEndian<quint64>(p) : qFromLittleEndian<quint64>(p); }

private:
    bool m_big;
};

bool readHeader(const ByteSource &src, ElfHeader &h)
{
    char id[16];
    if (!src.readAt(0, sizeof id, id))
        return false;
    if (id[0] != 0x7f || id[1] != 'E' || id[2] != 'L' || id[3] != 'F')
        return false;
    if (id[4] != 1 && id[4] != 2)     // class
        return false;
    if (id[5] != 1 && id[5] != 2)     // data encoding
        return false;
    if (id[6] != 1)                   // version
        return false;
    h.is64 = id[4] == 2;
    h.bigEndian = id[5] == 2;
    const Reader r(h.bigEndian);
    char b[64];
    const quint64 headerSize = h.is64 ? 64 : 52;
    if (!src.readAt(0, headerSize, b))
        return false;
    h.type = r.u16(b + 16);
    h.machine = r.u16(b + 18);
    if (h.is64) {
        h.phoff = r.u64(b + 32);
        h.shoff = r.u64(b + 40);
        h.phentsize = r.u16(b + 54);
        h.phnum = r.u16(b + 56);
        h.shentsize = r.u16(b + 58);
        h.shnum = r.u16(b + 60);
    } else {
        h.phoff = r.u32(b + 28);
        h.shoff = r.u32(b + 32);
        h.phentsize = r.u16(b + 42);
        h.phnum = r.u16(b + 44);
        h.shentsize = r.u16(b + 46);
        h.shnum = r.u16(b + 48);
    }
    return true;
}

// Walks the notes of one block; fills `out` from the first note of ours.
bool scanNotes(const QByteArray &block, const Reader &r, quint64 align, VersionNote &out)
{
    const auto pad = [align](quint64 n) { return (n + align - 1) & ~(align - 1); };
    const quint64 size = quint64(block.size());
    quint64 pos = 0;
    while (size - pos >= 12) {
        const char *p = block.constData() + pos;
        const quint64 namesz = r.u32(p);
        const quint64 descsz = r.u32(p + 4);
        const quint32 type = r.u32(p + 8);
        pos += 12;
        if (pad(namesz) > size - pos)
            return false;
        const quint64 nameAt = pos;
        pos += pad(namesz);
        if (pad(descsz) > size - pos) {
            // The last note may end without its padding.
            if (descsz > size - pos)
                return false;
        }
        const quint64 descAt = pos;
        pos += qMin(pad(descsz), size - pos);

        const QByteArrayView name(block.constData() + nameAt, qsizetype(namesz));
        const QByteArrayView owner(kVersionNoteOwner, qsizetype(sizeof kVersionNoteOwner)); // with its NUL
        if (type != kVersionNoteType || name != owner)
            continue;
        const QByteArrayView desc(block.constData() + descAt, qsizetype(descsz));
        qsizetype start = 0;
        while (start < desc.size()) {
            qsizetype end = desc.indexOf('\0', start);
            if (end < 0)
                end = desc.size();
            const QByteArrayView text = desc.sliced(start, end - start);
            const qsizetype eq = text.indexOf('=');
            if (eq > 0)
                out.entries.append({QString::fromUtf8(text.first(eq)), QString::fromUtf8(text.sliced(eq + 1))});
            start = end + 1;
        }
        out.found = true;
        return true;
    }
    return false;
}

bool readBlock(const ByteSource &src, quint64 offset, quint64 size, QByteArray &block)
{
    if (size == 0 || size > kMaxNoteBlock || !src.inBounds(offset, size))
        return false;
    block.resize(qsizetype(size));
    return src.readAt(offset, size, block.data());
}

VersionNote parse(const ByteSource &src)
{
    VersionNote note;
    ElfHeader h;
    if (!readHeader(src, h)) {
        note.error = ENOEXEC;
        return note;
    }
    const Reader r(h.bigEndian);

    // Section headers first: every note section, whether or not a segment maps it.
    const quint64 shentMin = h.is64 ? 64 : 40;
    if (h.shoff != 0 && h.shentsize >= shentMin) {
        char sh[64];
        quint64 count = h.shnum;
        if (count == 0 && src.readAt(h.shoff, shentMin, sh)) // more than 0xff00 sections: count in section 0
            count = h.is64 ? r.u64(sh + 32) : r.u32(sh + 20);
        if (count > 0 && count <= src.size() / h.shentsize && src.inBounds(h.shoff, count * h.shentsize)) {
            for (quint64 i = 1; i < count; ++i) {
                if (!src.readAt(h.shoff + i * h.shentsize, shentMin, sh))
                    break;
                if (r.u32(sh + 4) != kShtNote)
                    continue;
                const quint64 offset = h.is64 ? r.u64(sh + 24) : r.u32(sh + 16);
                const quint64 size = h.is64 ? r.u64(sh + 32) : r.u32(sh + 20);
                const quint64 align = (h.is64 ? r.u64(sh + 48) : r.u32(sh + 32)) == 8 ? 8 : 4;
                QByteArray block;
                if (readBlock(src, offset, size, block) && scanNotes(block, r, align, note))
                    return note;
            }
        }
    }

    // A file without section headers still has its note segments.
    const quint64 phentMin = h.is64 ? 56 : 32;
    if (h.phoff != 0 && h.phentsize >= phentMin && h.phnum > 0
        && src.inBounds(h.phoff, quint64(h.phnum) * h.phentsize)) {
        char ph[56];
        for (quint64 i = 0; i < h.phnum; ++i) {
            if (!src.readAt(h.phoff + i * h.phentsize, phentMin, ph))
                break;
            if (r.u32(ph) != kPtNote)
                continue;
            const quint64 offset = h.is64 ? r.u64(ph + 8) : r.u32(ph + 4);
            const quint64 size = h.is64 ? r.u64(ph + 32) : r.u32(ph + 16);
            const quint64 align = (h.is64 ? r.u64(ph + 48) : r.u32(ph + 28)) == 8 ? 8 : 4;
            QByteArray block;
            if (readBlock(src, offset, size, block) && scanNotes(block, r, align, note))
                return note;
        }
    }

    note.entries.clear();
    note.error = ENODATA;
    return note;
}

// The ELF header of the program we run in: class, byte order and machine a library must match.
const ElfHeader *hostHeader()
{
    static const ElfHeader header = [] {
        ElfHeader h;
        FileSource self(QStringLiteral("/proc/self/exe"));
        if (!readHeader(self, h))
            h.machine = 0; // unknown: the machine is then not compared
        return h;
    }();
    return &header;
}

bool isPlainFileName(const QString &name)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_+-][A-Za-z0-9._+-]*$"));
    return name.size() <= 255 && re.match(name).hasMatch();
}

QString folderOfAddress(const void *address)
{
    Dl_info info {};
    if (dladdr(address, &info) == 0 || !info.dli_fname || !*info.dli_fname)
        return {};
    return QFileInfo(QFile::decodeName(info.dli_fname)).absolutePath();
}

QString loadedCopy(const QString &fileName)
{
    // RTLD_NOLOAD finds a library only when it is mapped already; nothing new is loaded or run.
    void *handle = dlopen(QFile::encodeName(fileName).constData(), RTLD_LAZY | RTLD_NOLOAD);
    if (!handle)
        return {};
    QString path;
    struct link_map *map = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name && *map->l_name)
        path = QFileInfo(QFile::decodeName(map->l_name)).absoluteFilePath();
    dlclose(handle);
    return path;
}

// Whether `name` is `fileName` with a version after it ("libX.so.1", "libX.so.1.2.3"): installed
// packages carry only such names, the bare one being a development link.
bool isVersionOf(const QString &name, const QString &fileName)
{
    static const QRegularExpression version(QStringLiteral("^(\\.[0-9]+)+$"));
    return name.size() > fileName.size() && name.startsWith(fileName)
        && version.match(QStringView(name).mid(fileName.size())).hasMatch();
}

// Higher versions first: "libX.so.2" before "libX.so.1.9", which comes before "libX.so.1".
bool newerVersion(const QString &a, const QString &b)
{
    const QStringList pa = a.split(QLatin1Char('.')), pb = b.split(QLatin1Char('.'));
    for (qsizetype i = 0; i < qMin(pa.size(), pb.size()); ++i) {
        bool okA = false, okB = false;
        const qulonglong na = pa[i].toULongLong(&okA), nb = pb[i].toULongLong(&okB);
        if (okA && okB && na != nb)
            return na > nb;
        if (!(okA && okB) && pa[i] != pb[i])
            return pa[i] > pb[i];
    }
    return pa.size() > pb.size();
}

// A module this process has mapped under a versioned name of `fileName` (the loader opens a package by
// its soname, "libX.so.1", so the bare name never matches).
QString loadedVersionedCopy(const QString &fileName)
{
    struct Search {
        QString fileName;
        QString best;
    } search{fileName, {}};
    dl_iterate_phdr(
        [](struct dl_phdr_info *info, size_t, void *data) -> int {
            auto *s = static_cast<Search *>(data);
            if (!info->dlpi_name || !*info->dlpi_name)
                return 0;
            const QFileInfo module(QFile::decodeName(info->dlpi_name));
            if (isVersionOf(module.fileName(), s->fileName)
                && (s->best.isEmpty() || newerVersion(module.fileName(), QFileInfo(s->best).fileName())))
                s->best = module.absoluteFilePath();
            return 0;
        },
        &search);
    return search.best;
}

// The loadable file of that name in `folder`, else of its highest versioned name there.
QString libraryInFolder(const QString &folder, const QString &fileName)
{
    const QString exact = folder + QLatin1Char('/') + fileName;
    if (QFileInfo(exact).isFile() && isLoadableLibraryFile(exact))
        return exact;
    QStringList versioned = QDir(folder).entryList({fileName + QStringLiteral(".*")}, QDir::Files | QDir::System);
    versioned.erase(std::remove_if(versioned.begin(), versioned.end(),
                                   [&](const QString &n) { return !isVersionOf(n, fileName); }),
                    versioned.end());
    std::sort(versioned.begin(), versioned.end(), newerVersion);
    for (const QString &name : std::as_const(versioned)) {
        const QString candidate = folder + QLatin1Char('/') + name;
        if (isLoadableLibraryFile(candidate))
            return candidate;
    }
    return {};
}

} // namespace

VersionNote parseVersionNote(QByteArrayView image)
{
    return parse(MemorySource(image));
}

VersionNote readVersionNote(const QString &fileName)
{
    FileSource src(fileName);
    if (src.error()) {
        VersionNote note;
        note.error = src.error();
        return note;
    }
    return parse(src);
}

bool isLoadableLibraryFile(const QString &fileName)
{
    FileSource src(fileName);
    ElfHeader h;
    if (src.error() || !readHeader(src, h))
        return false;
    const ElfHeader *host = hostHeader();
    if (h.type != kEtDyn)
        return false;
    if (h.is64 != (sizeof(void *) == 8))
        return false;
    if (h.bigEndian != (Q_BYTE_ORDER == Q_BIG_ENDIAN))
        return false;
    return host->machine == 0 || h.machine == host->machine;
}

QString findLibrary(const QString &fileName)
{
    if (!isPlainFileName(fileName))
        return {};
    QString loaded = loadedCopy(fileName);
    if (loaded.isEmpty())
        loaded = loadedVersionedCopy(fileName);
    if (!loaded.isEmpty())
        return loaded;

    QStringList folders;
    folders << libraryFolder();
    // Empty entries would mean the current folder; those are never searched.
    for (const QString &f : qEnvironmentVariable("LD_LIBRARY_PATH").split(QRegularExpression(QStringLiteral("[:;]")), Qt::SkipEmptyParts))
        folders << f;
    folders << folderOfAddress(reinterpret_cast<const void *>(&findLibrary));
    folders << folderOfAddress(reinterpret_cast<const void *>(&std::fopen)); // the system's own library folder
    folders << QStringLiteral("/usr/local/lib") << QStringLiteral("/lib") << QStringLiteral("/usr/lib");

    QStringList seen;
    for (const QString &folder : std::as_const(folders)) {
        if (folder.isEmpty() || !QDir::isAbsolutePath(folder))
            continue;
        const QString clean = QDir::cleanPath(folder);
        if (seen.contains(clean))
            continue;
        seen << clean;
        const QString found = libraryInFolder(clean, fileName);
        if (!found.isEmpty())
            return found;
    }
    return {};
}

} // namespace brisel
