/*
 * Recovers table rows from an SQLite file by walking its pages in file order rather than through
 * its b-trees. Pages wraps the mapped file, reads the page size and usable size from the 100-byte
 * header, and collects the free-list pages. scanLeafRows skips those free pages. On each table
 * leaf page it reads each cell's payload size and rowid, gathers the payload with payload (the
 * local part plus the overflow chain), and turns it into values with decodeRecord before handing
 * the row to the callback. A cell that fails any step is dropped while the scan goes on.
 */
#include "data/page_scan.h"

#include <QFile>
#include <QSet>
#include <QtEndian>
#include <cstring>

namespace ostrelin {
namespace {

// Page-type byte of a table b-tree leaf, the only page type whose cells are read here.
constexpr quint8 kTableLeaf = 13;

// Up to n bytes from pos (fewer at the end).
QByteArrayView part(QByteArrayView bytes, qsizetype pos, qsizetype n) {
    // A start at or past the end gives an empty view instead of an out-of-range slice, and a
    // length that overruns is cut: part(bytes, 90, 20) on 100 bytes gives 10 bytes.
    if (pos >= bytes.size()) return {};
    return bytes.sliced(pos, std::min(n, bytes.size() - pos));
}

class Pages {
public:
    explicit Pages(QByteArray file) : data_(std::move(file)) {
        // The page size is the big-endian 16-bit field at offset 16, and the stored value 1 means
        // 65536, which 16 bits cannot hold.
        pageSize_ = qFromBigEndian<quint16>(data_.constData() + 16);
        if (pageSize_ == 1) pageSize_ = 65536;
        // Byte 20 is the reserved space at the end of every page, and the usable size leaves it
        // out: 4096 with 8 reserved gives 4088.
        usable_ = pageSize_ - quint8(data_[20]);
    }
    bool valid() const {
        return data_.size() >= 100 && data_.startsWith(QByteArray("SQLite format 3\0", 16)) && pageSize_ >= 512 &&
               (pageSize_ & (pageSize_ - 1)) == 0 && usable_ >= 480;
    }
    // Integer division leaves out a trailing partial page, so page() never reaches past the data.
    qint64 count() const { return data_.size() / pageSize_; }
    // A page's bytes, or an empty view past the end.
    QByteArrayView page(qint64 number) const {
        if (number < 1 || number > count()) return {};
        return part(QByteArrayView(data_), (number - 1) * pageSize_, pageSize_);
    }
    int usable() const { return usable_; }
    quint32 u32(qint64 offset) const {
        return offset + 4 <= data_.size() ? qFromBigEndian<quint32>(data_.constData() + offset) : 0;
    }

    // Pages on the free list hold deleted rows: they must not come back.
    QSet<qint64> freePages() const {
        QSet<qint64> free;
        // Offset 32 of the header names the first trunk page. Each trunk holds the next trunk at
        // offset 0, a leaf count at 4, and leaf page numbers from 8. The walk ends at 0, at a
        // number past the file, or at a trunk already seen.
        qint64 trunk = u32(32);
        while (trunk > 0 && trunk <= count() && !free.contains(trunk)) {
            free.insert(trunk);
            const QByteArrayView p = page(trunk);
            const quint32 leaves = qFromBigEndian<quint32>(p.data() + 4);
            // The loop stops at the end of the page, so a damaged leaf count cannot read beyond
            // it.
            for (quint32 i = 0; i < leaves && 8 + 4 * i + 4 <= quint32(p.size()); ++i)
                free.insert(qFromBigEndian<quint32>(p.data() + 8 + 4 * i));
            trunk = qFromBigEndian<quint32>(p.data());
        }
        return free;
    }

private:
    QByteArray data_;
    int pageSize_ = 0;
    int usable_ = 0;
};

// A SQLite varint at `at`; false when it runs past the end.
bool varint(QByteArrayView bytes, qsizetype& at, qint64& value) {
    quint64 v = 0;
    // Each of the first eight bytes adds 7 bits, and its high bit says another byte follows. A
    // ninth byte adds all 8 bits, so 64 bits fit: 0x81 0x00 gives (1<<7)|0 = 128.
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

// The whole payload of a cell: the local part plus its overflow chain.
bool payload(const Pages& pages, QByteArrayView p, qsizetype at, qint64 size, QByteArray& out) {
    const qint64 u = pages.usable();
    // A payload up to u-35 bytes stays on the page, and a larger one keeps k or m bytes locally.
    // With u=4096: x=4061 and m=130688/255-23=489. Size 5000 gives k=489+(4511%4092)=908, which is
    // at most x, so 908 bytes stay local.
    const qint64 x = u - 35;
    qint64 local = size;
    if (size > x) {
        const qint64 m = ((u - 12) * 32 / 255) - 23;
        const qint64 k = m + ((size - m) % (u - 4));
        local = k <= x ? k : m;
    }
    if (at + local > p.size()) return false;
    out = part(p, at, local).toByteArray();
    if (local == size) return true;
    if (at + local + 4 > p.size()) return false;
    // The four bytes after the local part name the first overflow page. Each overflow page starts
    // with the next page's number and carries up to u-4 bytes.
    qint64 next = qFromBigEndian<quint32>(p.data() + at + local);
    // A page met twice or a page out of range fails the whole cell, so a looped chain cannot run
    // forever.
    QSet<qint64> seen;
    while (out.size() < size) {
        const QByteArrayView o = pages.page(next);
        if (o.isEmpty() || seen.contains(next)) return false;
        seen.insert(next);
        out += part(o, 4, std::min<qint64>(u - 4, size - out.size())).toByteArray();
        next = qFromBigEndian<quint32>(o.data());
    }
    return true;
}

bool decodeRecord(QByteArrayView r, QVariantList& values) {
    qsizetype at = 0;
    qint64 headerSize = 0;
    // The header begins with its own length in bytes, including that varint, and holds one serial
    // type per column up to that length.
    if (!varint(r, at, headerSize) || headerSize > r.size() || headerSize < 1) return false;
    std::vector<qint64> types;
    while (at < headerSize) {
        qint64 t = 0;
        if (!varint(r, at, t)) return false;
        types.push_back(t);
    }
    qsizetype body = headerSize;
    for (qint64 t : types) {
        // Types 1 to 6 are big-endian integers of 1, 2, 3, 4, 6 and 8 bytes. The first byte is
        // read signed so the value keeps its sign: type 1 with byte 0xFF gives -1.
        static constexpr int intSizes[] = {0, 1, 2, 3, 4, 6, 8};
        if (t == 0) {
            values << QVariant();
        } else if (t <= 6) {
            const int n = intSizes[t];
            if (body + n > r.size()) return false;
            qint64 v = qint8(r[body]);  // sign from the first byte
            for (int i = 1; i < n; ++i) v = (v << 8) | quint8(r[body + i]);
            values << QVariant(v);
            body += n;
        } else if (t == 7) {
            if (body + 8 > r.size()) return false;
            // Type 7 is an 8-byte big-endian double, copied bit for bit.
            const quint64 bits = qFromBigEndian<quint64>(r.data() + body);
            double d;
            std::memcpy(&d, &bits, sizeof d);
            values << QVariant(d);
            body += 8;
        } else if (t == 8 || t == 9) {
            // Types 8 and 9 take no body bytes and stand for the integers 0 and 1.
            values << QVariant(qint64(t - 8));
        } else if (t >= 12) {
            // From 12 up the length is (t-12)/2, odd types being text and even ones blobs: type 19
            // is 3 bytes of text, type 18 is 3 bytes of blob.
            const qint64 n = (t - 12) / 2;
            if (body + n > r.size()) return false;
            const QByteArrayView bytes = part(r, body, n);
            if (t % 2) values << QVariant(QString::fromUtf8(bytes));
            else values << QVariant(bytes.toByteArray());
            body += n;
        } else {
            return false;  // 10 and 11 are reserved
        }
    }
    return true;
}

}  // namespace

bool scanLeafRows(const QString& path, const std::function<void(const ScannedRow&)>& onRow) {
    QFile file(path);
    // A file under 100 bytes cannot hold the header.
    if (!file.open(QIODevice::ReadOnly) || file.size() < 100) return false;
    // Mapped, not read: a large file is not copied into memory.
    const uchar* mapped = file.map(0, file.size());
    if (!mapped) return false;
    // fromRawData does not copy, so Pages reads the mapping itself, which stays valid while file
    // is open in this function.
    const Pages pages(QByteArray::fromRawData(reinterpret_cast<const char*>(mapped), file.size()));
    if (!pages.valid()) return false;
    const QSet<qint64> free = pages.freePages();
    for (qint64 n = 1; n <= pages.count(); ++n) {
        if (free.contains(n)) continue;
        const QByteArrayView p = pages.page(n);
        // Page 1 begins with the 100-byte file header, so its b-tree header starts at 100.
        const qsizetype header = n == 1 ? 100 : 0;
        if (quint8(p[header]) != kTableLeaf) continue;
        // The cell count sits at offset 3 of the b-tree header, and 2-byte cell pointers follow
        // the 8-byte leaf header.
        const int cells = qFromBigEndian<quint16>(p.data() + header + 3);
        for (int i = 0; i < cells; ++i) {
            const qsizetype pointer = header + 8 + 2 * i;
            if (pointer + 2 > p.size()) break;
            qsizetype at = qFromBigEndian<quint16>(p.data() + pointer);
            qint64 size = 0;
            ScannedRow row;
            QByteArray record;
            // A cell is a payload-size varint, a rowid varint, then the payload. A failure at any
            // step skips only this cell.
            if (at >= p.size() || !varint(p, at, size) || !varint(p, at, row.rowid) || size < 0 ||
                !payload(pages, p, at, size, record) || !decodeRecord(record, row.values))
                continue;
            onRow(row);
        }
    }
    return true;
}

}  // namespace ostrelin
