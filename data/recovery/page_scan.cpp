#include "data/recovery/page_scan.h"

#include <QFile>
#include <QHash>
#include <QSet>
#include <QtEndian>
#include <cstring>

namespace ostrelin {
namespace {

constexpr quint8 kIndexInterior = 2, kTableInterior = 5, kIndexLeaf = 10, kTableLeaf = 13;
const QByteArray kMagic("SQLite format 3\0", 16);

// Up to n bytes from pos (fewer at the end).
QByteArrayView part(QByteArrayView bytes, qsizetype pos, qsizetype n) {
    if (pos < 0 || pos >= bytes.size()) return {};
    return bytes.sliced(pos, std::min(n, bytes.size() - pos));
}

quint32 be32(QByteArrayView b, qsizetype at) { return at >= 0 && at + 4 <= b.size() ? qFromBigEndian<quint32>(b.data() + at) : 0; }
quint16 be16(QByteArrayView b, qsizetype at) { return at >= 0 && at + 2 <= b.size() ? qFromBigEndian<quint16>(b.data() + at) : 0; }

bool validPageSize(qint64 size) { return size >= 512 && size <= 65536 && (size & (size - 1)) == 0; }

// Page 1 holds the file header before its b-tree header.
qsizetype btreeHeader(qint64 page) { return page == 1 ? 100 : 0; }

// Whether a page's b-tree header and cell pointers are possible at all.
bool plausibleBtreePage(QByteArrayView p, qsizetype header) {
    if (header + 8 > p.size()) return false;
    const quint8 type = quint8(p[header]);
    if (type != kIndexInterior && type != kTableInterior && type != kIndexLeaf && type != kTableLeaf) return false;
    const qsizetype headerSize = type == kIndexInterior || type == kTableInterior ? 12 : 8;
    const qsizetype cells = be16(p, header + 3);
    const qsizetype content = be16(p, header + 5) == 0 ? 65536 : be16(p, header + 5);
    const qsizetype pointers = header + headerSize + 2 * cells;
    if (pointers > p.size() || content > p.size() || (cells > 0 && content < pointers) || quint8(p[header + 7]) > 60) return false;
    for (qsizetype i = 0; i < cells; ++i) {
        const qsizetype at = be16(p, header + headerSize + 2 * i);
        if (at < content || at >= p.size()) return false;
    }
    return true;
}

// The page size a file whose header is lost was most likely written with:
// the one at which the most pages look like b-tree pages. (At twice the
// size, only every other page is looked at; at half the size, the cell
// pointers of most pages point past its end.)
int guessPageSize(QByteArrayView file) {
    int best = 0;
    qint64 most = 0;
    for (int size = 512; size <= 65536; size *= 2) {
        const qint64 pages = file.size() / size;
        const qint64 stride = std::max<qint64>(1, pages / 20000);  // a sample is enough for a large file
        qint64 good = 0;
        for (qint64 n = 1; n < pages; n += stride)  // page 1 is the one whose header is lost
            good += plausibleBtreePage(file.sliced(n * size, size), 0) ? stride : 0;
        if (good > most) {
            most = good;
            best = size;
        }
    }
    return best;
}

// The committed page copies of a -wal: for each page its latest copy, as
// SQLite would read it (frames whose salt or running checksum is wrong, and
// those after the last commit, are not part of the database).
struct Wal {
    int pageSize = 0;
    qint64 pages = 0;  // the database's size in pages after the last commit
    QHash<qint64, QByteArrayView> copies;
};

void walChecksum(QByteArrayView data, bool bigEndian, quint32& s0, quint32& s1) {
    for (qsizetype i = 0; i + 8 <= data.size(); i += 8) {
        const quint32 x0 = bigEndian ? qFromBigEndian<quint32>(data.data() + i) : qFromLittleEndian<quint32>(data.data() + i);
        const quint32 x1 = bigEndian ? qFromBigEndian<quint32>(data.data() + i + 4) : qFromLittleEndian<quint32>(data.data() + i + 4);
        s0 += x0 + s1;
        s1 += x1 + s0;
    }
}

Wal readWal(QByteArrayView w) {
    Wal wal;
    const quint32 magic = be32(w, 0);
    const quint32 size = be32(w, 8);
    if (w.size() < 32 || (magic & 0xfffffffe) != 0x377f0682 || !validPageSize(size)) return wal;
    const bool bigEndian = magic & 1;
    quint32 s0 = 0, s1 = 0;
    walChecksum(w.first(24), bigEndian, s0, s1);
    if (s0 != be32(w, 24) || s1 != be32(w, 28)) return wal;
    wal.pageSize = int(size);
    QHash<qint64, QByteArrayView> pending;
    for (qsizetype at = 32; at + 24 + qsizetype(size) <= w.size(); at += 24 + size) {
        if (be32(w, at + 8) != be32(w, 16) || be32(w, at + 12) != be32(w, 20)) break;
        walChecksum(w.sliced(at, 8), bigEndian, s0, s1);
        walChecksum(w.sliced(at + 24, size), bigEndian, s0, s1);
        if (s0 != be32(w, at + 16) || s1 != be32(w, at + 20)) break;
        pending.insert(be32(w, at), w.sliced(at + 24, size));
        if (const quint32 commit = be32(w, at + 4); commit != 0) {
            for (auto it = pending.cbegin(); it != pending.cend(); ++it) wal.copies.insert(it.key(), it.value());
            pending.clear();
            wal.pages = commit;
        }
    }
    return wal;
}

class Pages {
public:
    Pages(QByteArrayView file, Wal wal) : file_(file), wal_(std::move(wal)) {
        const QByteArrayView header = part(file_, 0, 100);
        if (header.size() == 100 && header.startsWith(kMagic)) pageSize_ = be16(header, 16) == 1 ? 65536 : be16(header, 16);
        if (!validPageSize(pageSize_)) pageSize_ = wal_.pageSize;
        if (!validPageSize(pageSize_)) pageSize_ = guessPageSize(file_);
        if (wal_.pageSize != pageSize_) wal_ = {};  // a -wal of another page size cannot be this file's
        count_ = wal_.pages > 0 ? wal_.pages : (validPageSize(pageSize_) ? file_.size() / pageSize_ : 0);
        usable_ = pageSize_;
        // The header as SQLite would read it (a newer copy may be in the -wal).
        const QByteArrayView first = page(1);
        if (first.startsWith(kMagic)) {
            usable_ = pageSize_ - quint8(first[20]);
            readFreeList(be32(first, 32));
        }
    }
    bool valid() const { return validPageSize(pageSize_) && usable_ >= 480 && count_ > 0; }
    qint64 count() const { return count_; }
    // A page's bytes, or an empty view past the end.
    QByteArrayView page(qint64 number) const {
        if (number < 1 || number > count_) return {};
        if (const auto copy = wal_.copies.constFind(number); copy != wal_.copies.cend()) return *copy;
        return part(file_, (number - 1) * pageSize_, pageSize_);
    }
    int usable() const { return usable_; }
    // Pages on the free list hold deleted rows: they must not come back.
    bool isFree(qint64 number) const { return free_.contains(number); }

private:
    void readFreeList(qint64 trunk) {
        while (trunk > 0 && trunk <= count_ && !free_.contains(trunk)) {
            free_.insert(trunk);
            const QByteArrayView p = page(trunk);
            const quint32 leaves = be32(p, 4);
            for (quint32 i = 0; i < leaves && 8 + 4 * i + 4 <= quint32(p.size()); ++i) free_.insert(be32(p, 8 + 4 * i));
            trunk = be32(p, 0);
        }
    }

    QByteArrayView file_;
    Wal wal_;
    int pageSize_ = 0;
    int usable_ = 0;
    qint64 count_ = 0;
    QSet<qint64> free_;
};

// A SQLite varint at `at`; false when it runs past the end.
bool varint(QByteArrayView bytes, qsizetype& at, qint64& value) {
    quint64 v = 0;
    for (int i = 0; i < 9; ++i) {
        if (at >= bytes.size()) return false;
        const quint8 b = quint8(bytes[at++]);
        if (i == 8) {
            v = (v << 8) | b;
            break;
        }
        v = (v << 7) | (b & 0x7f);
        if (!(b & 0x80)) break;
    }
    value = qint64(v);
    return true;
}

struct Payload {
    QByteArray bytes;
    bool whole = true;  // false: the overflow chain breaks; bytes hold what comes before
};

// The payload of a cell: the local part plus its overflow chain, as far as
// the chain can be trusted. A page whose own link is wrong (out of the
// file, back to a page seen, onto the free list, or not 0 on the last page)
// is taken as damaged, and none of it is used. False when the cell's own
// part does not fit its page.
bool payload(const Pages& pages, QByteArrayView p, qsizetype at, qint64 size, Payload& out) {
    const qint64 u = pages.usable();
    const qint64 x = u - 35;
    qint64 local = size;
    if (size > x) {
        const qint64 m = ((u - 12) * 32 / 255) - 23;
        const qint64 k = m + ((size - m) % (u - 4));
        local = k <= x ? k : m;
    }
    if (at + local > p.size()) return false;
    out.bytes = part(p, at, local).toByteArray();
    if (local == size) return true;
    const auto linkOk = [&](qint64 page) { return page >= 1 && page <= pages.count() && !pages.isFree(page); };
    qint64 next = be32(p, at + local);
    QSet<qint64> seen;
    while (out.bytes.size() < size) {
        const QByteArrayView o = linkOk(next) && !seen.contains(next) ? pages.page(next) : QByteArrayView();
        const qint64 chunk = std::min<qint64>(u - 4, size - out.bytes.size());
        const bool last = out.bytes.size() + chunk >= size;
        const quint32 after = be32(o, 0);
        if (o.size() < 4 + chunk || (last ? after != 0 : !linkOk(after))) {
            out.whole = false;
            return true;
        }
        seen.insert(next);
        out.bytes += part(o, 4, chunk).toByteArray();
        next = after;
    }
    return true;
}

QVariant emptyOfType(qint64 type) {
    if (type == 0) return {};
    if (type == 7) return QVariant(0.0);
    if (type >= 12) return type % 2 ? QVariant(QString()) : QVariant(QByteArray());
    return QVariant(qint64(0));
}

// Decodes a record. A record whose payload is whole must fit its header
// exactly; one whose overflow chain broke is read up to the break.
bool decodeRecord(const Payload& payload, ScannedRow& row) {
    const QByteArrayView r(payload.bytes);
    qsizetype at = 0;
    qint64 headerSize = 0;
    if (!varint(r, at, headerSize) || headerSize > r.size() || headerSize < 1) return false;
    std::vector<qint64> types;
    while (at < headerSize) {
        qint64 t = 0;
        if (!varint(r, at, t)) return false;
        types.push_back(t);
    }
    qsizetype body = headerSize;
    for (qint64 t : types) {
        static constexpr int intSizes[] = {0, 1, 2, 3, 4, 6, 8};
        if (t == 10 || t == 11) return false;  // reserved
        const qsizetype n = t <= 6 ? intSizes[t] : t == 7 ? 8 : t <= 9 ? 0 : (t - 12) / 2;
        if (body + n > r.size()) {
            if (payload.whole) return false;
            // At the break: text keeps what came before, the rest stays empty.
            const QByteArrayView rest = part(r, body, r.size() - body);
            row.partial << int(row.values.size());
            row.values << (t >= 13 && t % 2 ? QVariant(QString::fromUtf8(rest.first(validUtf8Length(rest)))) : emptyOfType(t));
            body = r.size();
            continue;
        }
        if (t == 0) {
            row.values << QVariant();
        } else if (t <= 6) {
            qint64 v = qint8(r[body]);  // sign from the first byte
            for (int i = 1; i < n; ++i) v = (v << 8) | quint8(r[body + i]);
            row.values << QVariant(v);
        } else if (t == 7) {
            const quint64 bits = qFromBigEndian<quint64>(r.data() + body);
            double d;
            std::memcpy(&d, &bits, sizeof d);
            row.values << QVariant(d);
        } else if (t == 8 || t == 9) {
            row.values << QVariant(qint64(t - 8));
        } else if (t % 2) {
            const QByteArrayView bytes = part(r, body, n);
            const qsizetype valid = validUtf8Length(bytes);
            if (valid < bytes.size()) row.partial << int(row.values.size());
            row.values << QVariant(QString::fromUtf8(bytes.first(valid)));
        } else {
            row.values << QVariant(part(r, body, n).toByteArray());
        }
        body += n;
    }
    return true;
}

// Each row of a table leaf page.
void leafRows(const Pages& pages, qint64 number, const std::function<void(ScannedRow&)>& onRow) {
    const QByteArrayView p = pages.page(number);
    const qsizetype header = btreeHeader(number);
    if (p.size() <= header || quint8(p[header]) != kTableLeaf) return;
    const int cells = be16(p, header + 3);
    for (int i = 0; i < cells; ++i) {
        const qsizetype pointer = header + 8 + 2 * i;
        if (pointer + 2 > p.size()) break;
        qsizetype at = be16(p, pointer);
        qint64 size = 0;
        ScannedRow row;
        Payload record;
        if (at >= p.size() || !varint(p, at, size) || !varint(p, at, row.rowid) || size < 0 || !payload(pages, p, at, size, record) ||
            !decodeRecord(record, row))
            continue;
        onRow(row);
    }
}

// Which page each page hangs under, from the interior pages of the tables.
QHash<qint64, qint64> parentPages(const Pages& pages) {
    QHash<qint64, qint64> parents;
    for (qint64 n = 1; n <= pages.count(); ++n) {
        if (pages.isFree(n)) continue;
        const QByteArrayView p = pages.page(n);
        const qsizetype header = btreeHeader(n);
        if (p.size() <= header || quint8(p[header]) != kTableInterior || !plausibleBtreePage(p, header)) continue;
        const auto adopt = [&](qint64 child) {
            if (child >= 1 && child <= pages.count() && child != n && !parents.contains(child)) parents.insert(child, n);
        };
        for (int i = 0; i < be16(p, header + 3); ++i) adopt(be32(p, be16(p, header + 12 + 2 * i)));
        adopt(be32(p, header + 8));
    }
    return parents;
}

qint64 treeOf(const QHash<qint64, qint64>& parents, qint64 page) {
    for (int depth = 0; depth < 64; ++depth) {
        const auto up = parents.constFind(page);
        if (up == parents.cend()) break;
        page = *up;
    }
    return page;
}

// A mapped file, or nothing when it cannot be read.
QByteArrayView mapped(QFile& file) {
    if (!file.open(QIODevice::ReadOnly) || file.size() == 0) return {};
    const uchar* data = file.map(0, file.size());
    return data ? QByteArrayView(reinterpret_cast<const char*>(data), file.size()) : QByteArrayView();
}

}  // namespace

qsizetype validUtf8Length(QByteArrayView bytes) {
    qsizetype i = 0;
    while (i < bytes.size()) {
        const quint8 c = quint8(bytes[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        const int length = (c & 0xe0) == 0xc0 ? 2 : (c & 0xf0) == 0xe0 ? 3 : (c & 0xf8) == 0xf0 ? 4 : 0;
        if (length == 0 || i + length > bytes.size()) return i;
        char32_t code = c & (0x7f >> length);
        for (int k = 1; k < length; ++k) {
            const quint8 next = quint8(bytes[i + k]);
            if ((next & 0xc0) != 0x80) return i;
            code = (code << 6) | (next & 0x3f);
        }
        static constexpr char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < least[length] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return i;
        i += length;
    }
    return i;
}

bool scanLeafRows(const QString& path, const std::function<void(const ScannedRow&)>& onRow) {
    // Mapped, not read: a large file is not copied into memory.
    QFile file(path), walFile(path + QStringLiteral("-wal"));
    const QByteArrayView bytes = mapped(file);
    if (bytes.size() < 100) return false;
    const Pages pages(bytes, readWal(mapped(walFile)));
    if (!pages.valid()) return false;
    const QHash<qint64, qint64> parents = parentPages(pages);
    // The schema is the tree under page 1: its rows name each table's root.
    QHash<qint64, QString> names{{1, QStringLiteral("sqlite_schema")}};
    for (qint64 n = 1; n <= pages.count(); ++n) {
        if (pages.isFree(n) || treeOf(parents, n) != 1) continue;
        leafRows(pages, n, [&](const ScannedRow& row) {
            const QVariantList& v = row.values;
            if (v.size() == 5 && row.partial.isEmpty() && v[0].toString() == QLatin1String("table") && v[3].typeId() == QMetaType::LongLong)
                names.insert(v[3].toLongLong(), v[1].toString());
        });
    }
    for (qint64 n = 1; n <= pages.count(); ++n) {
        if (pages.isFree(n)) continue;
        const qint64 tree = treeOf(parents, n);
        leafRows(pages, n, [&](ScannedRow& row) {
            row.tree = tree;
            row.table = names.value(tree);
            onRow(row);
        });
    }
    return true;
}

}  // namespace ostrelin
