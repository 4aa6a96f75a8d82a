/*
 * Assembles in memory a minimal ELF file, 32 or 64-bit and little or big-endian, for tests of a
 * version-note reader. Callers set the flags, fill notes with the results of note() or
 * versionNote(), then call build() or write(). build() lays out the header, an optional PT_NOTE
 * program header, the concatenated notes, the section-name table and, at an 8-aligned offset,
 * three section headers. Every multi-byte field goes through put16, put32 or put64, so bigEndian
 * governs the whole image.
 */
#pragma once
// Builds small ELF images for the version-note tests: a header, optional note segment and note
// section, and a section-name table. Enough for the reader; nothing here is ever loaded.
#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QtEndian>

namespace brisel::test {

struct ElfImage {
    bool is64 = true;
    bool bigEndian = false;
    quint16 type = 3;        // ET_DYN
    quint16 machine = 62;    // x86-64
    bool withSections = true;
    bool withSegments = true;
    // Each entry is already padded by note(); build() concatenates them unchanged into one block,
    // which both the segment and the note section cover.
    QList<QByteArray> notes; // whole notes, as note() makes them

    /// One note: owner, type and description, each padded to 4 bytes.
    QByteArray note(const QByteArray &owner, quint32 noteType, const QByteArray &desc) const
    {
        QByteArray n;
        // The header is namesz, descsz, type; namesz counts the added NUL but not the padding,
        // e.g. owner "Brisel" gives namesz 7, and 12 header bytes plus 7 take one pad byte to
        // reach 20.
        const QByteArray name = owner + '\0';
        put32(n, quint32(name.size()));
        put32(n, quint32(desc.size()));
        put32(n, noteType);
        n += name;
        pad(n);
        n += desc;
        pad(n);
        return n;
    }
    /// Our version note with "Name=Value" entries.
    QByteArray versionNote(const QList<QPair<QByteArray, QByteArray>> &entries) const
    {
        QByteArray desc;
        // Each entry ends in its own NUL, so an empty list gives an empty description and a note
        // of header and name only.
        for (const auto &e : entries)
            desc += e.first + '=' + e.second + '\0';
        return note("Brisel", 1, desc);
    }

    QByteArray build() const
    {
        const quint64 ehsize = is64 ? 64 : 52;
        const quint64 phentsize = is64 ? 56 : 32;
        const quint64 shentsize = is64 ? 64 : 40;
        QByteArray block;
        for (const QByteArray &n : notes)
            block += n;
        // The explicit length 32 keeps the embedded NULs; the two names start at offsets 1 and 22,
        // the values the section headers below pass.
        const QByteArray shstrtab("\0.note.brisel.version\0.shstrtab\0", 32);

        const quint64 phoff = withSegments ? ehsize : 0;
        // Worked layout for 64-bit with a segment and 36 bytes of notes: notes at 64+56=120,
        // string table at 156, section headers after 156+32=188 rounded up to 192.
        const quint64 noteOff = ehsize + (withSegments ? phentsize : 0);
        const quint64 strOff = noteOff + quint64(block.size());
        quint64 shoff = strOff + quint64(shstrtab.size());
        shoff = (shoff + 7) & ~quint64(7);

        QByteArray out;
        // e_ident: magic, class, data encoding and version 1, then 9 zero bytes fill it to 16.
        out += QByteArray("\x7f" "ELF", 4);
        out += char(is64 ? 2 : 1);
        out += char(bigEndian ? 2 : 1);
        out += char(1);
        out += QByteArray(9, '\0');
        put16(out, type);
        put16(out, machine);
        put32(out, 1);
        putAddr(out, 0);                          // entry
        putAddr(out, phoff);
        putAddr(out, withSections ? shoff : 0);
        put32(out, 0);                            // flags
        put16(out, quint16(ehsize));
        put16(out, quint16(phentsize));
        put16(out, withSegments ? 1 : 0);
        put16(out, quint16(shentsize));
        // Three sections in the order written below: null, note, string table, so the name table's
        // index is 2.
        put16(out, withSections ? 3 : 0);
        put16(out, withSections ? 2 : 0);

        if (withSegments) {
            put32(out, 4);                        // PT_NOTE
            // The 64-bit program header puts p_flags right after p_type; the 32-bit one puts it
            // after p_memsz, hence the two orders of the same values.
            if (is64) {
                put32(out, 4);                    // flags
                put64(out, noteOff);
                put64(out, noteOff);
                put64(out, noteOff);
                put64(out, quint64(block.size()));
                put64(out, quint64(block.size()));
                put64(out, 4);
            } else {
                put32(out, quint32(noteOff));
                put32(out, quint32(noteOff));
                put32(out, quint32(noteOff));
                put32(out, quint32(block.size()));
                put32(out, quint32(block.size()));
                put32(out, 4);
                put32(out, 4);
            }
        }
        out += block;
        out += shstrtab;
        // Zero-pads from the end of the string table to the 8-aligned shoff, also when no sections
        // follow.
        out.resize(qsizetype(shoff), '\0');
        if (withSections) {
            out += QByteArray(qsizetype(shentsize), '\0');                 // the null section
            section(out, 1, 7, 2, noteOff, quint64(block.size()), 4);      // SHT_NOTE, SHF_ALLOC
            section(out, 22, 3, 0, strOff, quint64(shstrtab.size()), 1);   // SHT_STRTAB
        }
        return out;
    }

    bool write(const QString &path) const
    {
        QFile f(path);
        // False when the file cannot be opened or write reports an error.
        return f.open(QIODevice::WriteOnly) && f.write(build()) >= 0;
    }

private:
    void put16(QByteArray &b, quint16 v) const
    {
        char t[2];
        // qToBigEndian and qToLittleEndian store v into t in the chosen byte order.
        bigEndian ? qToBigEndian(v, t) : qToLittleEndian(v, t);
        b.append(t, 2);
    }
    void put32(QByteArray &b, quint32 v) const
    {
        char t[4];
        bigEndian ? qToBigEndian(v, t) : qToLittleEndian(v, t);
        b.append(t, 4);
    }
    void put64(QByteArray &b, quint64 v) const
    {
        char t[8];
        bigEndian ? qToBigEndian(v, t) : qToLittleEndian(v, t);
        b.append(t, 8);
    }
    // Addresses, offsets and section flags are 8 bytes in ELF64 and 4 in ELF32; the 32-bit case
    // truncates v.
    void putAddr(QByteArray &b, quint64 v) const { is64 ? put64(b, v) : put32(b, quint32(v)); }
    static void pad(QByteArray &b)
    {
        while (b.size() % 4)
            b += '\0';
    }
    // Writes one section header in ELF field order; flags, addr, offset, size, align and entsize
    // take the class's word size through putAddr.
    void section(QByteArray &b, quint32 name, quint32 shType, quint64 flags, quint64 offset, quint64 size, quint64 align) const
    {
        put32(b, name);
        put32(b, shType);
        putAddr(b, flags);
        putAddr(b, 0);        // addr
        putAddr(b, offset);
        putAddr(b, size);
        put32(b, 0);          // link
        put32(b, 0);          // info
        putAddr(b, align);
        putAddr(b, 0);        // entsize
    }
};

} // namespace brisel::test
