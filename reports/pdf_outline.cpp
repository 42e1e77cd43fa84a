/*
 * Builds an incremental update that adds a bookmark outline to an existing PDF: the returned bytes
 * are to be written after the file's last byte, and nothing before them changes. PdfFile reads the
 * file only through the given reader. It finds the classic cross-reference table from the
 * startxref at the end and parses objects on demand with Parser, reading larger pieces until a
 * value is whole. buildUpdate checks the trailer, catalog and page tree. It then writes a new copy
 * of the catalog, outline objects numbered from /Size on, a table for just those objects, and a
 * trailer whose /Prev points back at the old table.
 */
#include "reports/pdf_outline.h"

#include <QSet>
#include <algorithm>
#include <cctype>
#include <optional>

namespace ostrelin {
namespace {

// A refusal: the PDF is not one this module understands.
struct Refusal {
    // Given to the caller as the reason no update was built.
    QString why;
};

// The throw unwinds out of the whole build; pdfOutlineUpdate catches it and turns it into a
// reason.
[[noreturn]] void refuse(const QString& why) { throw Refusal{why}; }

// PDF's white-space set includes the NUL byte.
bool isWhite(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0'; }
bool isDelimiter(char c) { return QByteArrayView("()<>[]{}/%").contains(c); }
bool isRegular(char c) { return !isWhite(c) && !isDelimiter(c); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// One PDF value as parsed, with where its text lies in the buffer it came
// from (a dictionary's entries are copied by that text).
struct Value {
    enum class Kind { Null, Bool, Number, Name, String, Array, Dict, Ref };
    Kind kind = Kind::Null;
    // Offsets into the parsed buffer, from the value's first byte (after white space and comments)
    // to just past its last; end stays 0 when parsing stopped early.
    qsizetype begin = 0, end = 0;
    double number = 0;
    QByteArray name;  // a name's bytes after the slash, as written
    int objectNumber = 0, generation = 0;  // a reference
    std::vector<Value> items;                                // an array
    std::vector<std::pair<QByteArray, Value>> entries;       // a dictionary, in its order

    // A linear search in written order; when a key is repeated, its first entry is found.
    const Value* get(const char* key) const {
        for (const auto& [k, v] : entries)
            if (k == key) return &v;
        return nullptr;
    }
    bool isName(const char* n) const { return kind == Kind::Name && name == n; }
    // True for 3 but not 3.5; a reference parses as Ref, never as Number.
    bool isWholeNumber() const { return kind == Kind::Number && number == qint64(number); }
};

// A recursive descent over PDF syntax. Running off the end of the buffer
// sets `incomplete` (the caller may read more and try again); anything not
// PDF sets `bad`.
class Parser {
public:
    // Keeps only a reference to the buffer, which must outlive the parser.
    Parser(const QByteArray& text, qsizetype pos) : s_(text), pos_(pos) {}
    bool incomplete = false;
    bool bad = false;
    qsizetype pos() const { return pos_; }

    // Blanks only: "%%EOF" would read as a comment.
    void skipBlanks() {
        while (pos_ < s_.size() && isWhite(s_[pos_])) ++pos_;
    }

    // Also skips each comment, from % to the end of its line.
    void skipWhite() {
        while (pos_ < s_.size()) {
            if (isWhite(s_[pos_])) ++pos_;
            else if (s_[pos_] == '%') {
                while (pos_ < s_.size() && s_[pos_] != '\n' && s_[pos_] != '\r') ++pos_;
            } else return;
        }
    }

    // A bare word (a keyword such as "obj", or a number's digits).
    QByteArray word() {
        skipWhite();
        const qsizetype start = pos_;
        while (pos_ < s_.size() && isRegular(s_[pos_])) ++pos_;
        if (pos_ == s_.size()) incomplete = true;  // the word may go on
        return s_.mid(start, pos_ - start);
    }

    // Unsigned digits only: "-3", "+3", "1.0" and an empty word give nothing, so a malformed count
    // or offset is refused rather than read as 0.
    std::optional<qint64> wholeNumber() {
        const QByteArray w = word();
        bool ok = false;
        const qint64 n = w.toLongLong(&ok);
        if (!ok || w.isEmpty() || !std::all_of(w.begin(), w.end(), isDigit)) return std::nullopt;
        return n;
    }

    // Parses one value and leaves pos() just past it. Nesting of arrays and dictionaries is capped
    // at 64 levels, so a deeply nested file sets bad instead of recursing without bound.
    Value value(int depth = 0) {
        Value v;
        skipWhite();
        v.begin = pos_;
        if (depth > 64) return fail(v);
        if (pos_ >= s_.size()) return short_(v);
        const char c = s_[pos_];
        if (c == '/') {
            ++pos_;
            while (pos_ < s_.size() && isRegular(s_[pos_])) ++pos_;
            // A name that reaches the buffer's end may go on past it.
            if (pos_ == s_.size()) return short_(v);
            v.kind = Value::Kind::Name;
            v.name = s_.mid(v.begin + 1, pos_ - v.begin - 1);
        } else if (c == '(') {
            // A literal string's text is not kept; only its extent matters, for copying it as
            // written.
            literalString();
            v.kind = Value::Kind::String;
        } else if (c == '<' && pos_ + 1 < s_.size() && s_[pos_ + 1] == '<') {
            pos_ += 2;
            v.kind = Value::Kind::Dict;
            for (;;) {
                skipWhite();
                // Two bytes are needed to tell ">>" from the start of another key.
                if (pos_ + 1 >= s_.size()) return short_(v);
                if (s_[pos_] == '>' && s_[pos_ + 1] == '>') {
                    pos_ += 2;
                    break;
                }
                Value key = value(depth + 1);
                // A failed key or value returns with a flag set; callers check the flags, not the
                // kind returned.
                if (incomplete || bad) return v;
                if (key.kind != Value::Kind::Name) return fail(v);
                Value item = value(depth + 1);
                if (incomplete || bad) return v;
                v.entries.emplace_back(key.name, std::move(item));
            }
        } else if (c == '<') {
            ++pos_;
            while (pos_ < s_.size() && s_[pos_] != '>') {
                // Only hexadecimal digits and white space may appear before the closing '>'.
                if (!isWhite(s_[pos_]) && !std::isxdigit(static_cast<unsigned char>(s_[pos_]))) return fail(v);
                ++pos_;
            }
            if (pos_ == s_.size()) return short_(v);
            ++pos_;
            v.kind = Value::Kind::String;
        } else if (c == '[') {
            ++pos_;
            v.kind = Value::Kind::Array;
            for (;;) {
                skipWhite();
                if (pos_ >= s_.size()) return short_(v);
                if (s_[pos_] == ']') {
                    ++pos_;
                    break;
                }
                v.items.push_back(value(depth + 1));
                if (incomplete || bad) return v;
            }
        } else if (isDigit(c) || c == '-' || c == '+' || c == '.') {
            numberOrReference(v);
        } else if (isRegular(c)) {
            const QByteArray w = word();
            if (incomplete) return v;
            // "null" keeps Kind::Null; any other bare word is not a PDF value here.
            if (w == "true" || w == "false") v.kind = Value::Kind::Bool;
            else if (w != "null") return fail(v);
        } else {
            return fail(v);
        }
        v.end = pos_;
        return v;
    }

private:
    // bad ends parsing for good, while incomplete (short_) tells parseAt to read more and try
    // again.
    Value& fail(Value& v) {
        bad = true;
        return v;
    }
    Value& short_(Value& v) {
        incomplete = true;
        return v;
    }

    // Starts on the '(' itself, so depth is 1 at once and the string ends at the ')' that brings
    // it back to 0. A backslash skips the next byte, so "\)" does not close the string.
    void literalString() {
        int depth = 0;
        while (pos_ < s_.size()) {
            const char c = s_[pos_++];
            if (c == '\\') ++pos_;
            else if (c == '(') ++depth;
            else if (c == ')' && --depth == 0) return;
        }
        incomplete = true;
    }

    // A number, or "object generation R" when two whole numbers and R follow.
    void numberOrReference(Value& v) {
        // "12 0 R" becomes a Ref to object 12, generation 0; in "12 0 obj", "obj" is not "R", so
        // the value stays the Number 12.
        const QByteArray first = word();
        if (incomplete) return;
        bool ok = false;
        v.number = first.toDouble(&ok);
        if (!ok) {
            bad = true;
            return;
        }
        v.kind = Value::Kind::Number;
        const bool whole = std::all_of(first.begin(), first.end(), isDigit);
        if (!whole) return;
        const qsizetype after = pos_;
        const std::optional<qint64> generation = wholeNumber();
        if (!incomplete && generation) {
            const QByteArray r = word();
            if (!incomplete && r == "R") {
                v.kind = Value::Kind::Ref;
                v.objectNumber = int(v.number);
                v.generation = int(*generation);
                return;
            }
        }
        if (incomplete && pos_ >= s_.size()) return;  // the reference may go on past the buffer
        incomplete = false;
        // Not a reference: the words read ahead belong to later values, so parsing resumes right
        // after the first number.
        pos_ = after;
    }

    const QByteArray& s_;
    qsizetype pos_;
};

struct ObjectRef {
    int number = 0, generation = 0;
};

// One subsection of the cross-reference table: `count` entries of 20 bytes
// from `entries` on, for the objects `first` onwards.
struct XrefSubsection {
    qint64 first = 0, count = 0, entries = 0;
};

class PdfFile {
public:
    // Holds the reader by reference, so the reader must outlive this object.
    PdfFile(qint64 size, const PdfReader& read) : size_(size), read_(read) {}

    // An offset outside the file gives no bytes; a read past the end is cut at the file's end, and
    // a reader that returns any other count ends the build.
    QByteArray readAt(qint64 offset, qint64 size) const {
        if (offset < 0 || offset >= size_) return {};
        size = std::min(size, size_ - offset);
        QByteArray bytes = read_(offset, size);
        if (bytes.size() != size) refuse(QStringLiteral("the PDF could not be read back"));
        return bytes;
    }

    // A value parsed from `offset` on, reading more until it is whole.
    // `prefix` is then parsed first and must hold (the "n g obj" of an object).
    template <class Prefix>
    std::pair<Value, QByteArray> parseAt(qint64 offset, qint64 firstRead, const Prefix& prefix) const {
        // Doubles the read each time the value runs off the buffer (512, 1024, 2048 bytes...)
        // until it is whole or the file ends. The whole buffer is returned so that rawText offsets
        // stay valid in it.
        for (qint64 size = firstRead;; size *= 2) {
            const QByteArray text = readAt(offset, size);
            Parser p(text, 0);
            const bool prefixHolds = prefix(p);
            Value v;
            if (!p.incomplete && prefixHolds) v = p.value();
            if (!p.incomplete) {
                // Bad syntax or a prefix that does not hold gives a Null value, which callers then
                // refuse.
                if (p.bad || !prefixHolds) return {Value{}, {}};
                return {std::move(v), text};
            }
            if (offset + size >= size_) return {Value{}, {}};  // the file ends first
        }
    }

    const QByteArray& lastBytes() const { return tail_; }
    qint64 size() const { return size_; }

    // Finds the cross-reference table and its trailer.
    void readTrailer() {
        if (size_ < 32) refuse(QStringLiteral("the file is too short to be a PDF"));
        if (!readAt(0, 5).startsWith("%PDF-")) refuse(QStringLiteral("the file does not begin as a PDF"));
        // startxref is looked for in the last 1024 bytes only (the whole file when shorter), and
        // its last occurrence is taken.
        const qint64 tailSize = std::min<qint64>(size_, 1024);
        tail_ = readAt(size_ - tailSize, tailSize);
        const qsizetype at = tail_.lastIndexOf("startxref");
        if (at < 0) refuse(QStringLiteral("the PDF's end has no startxref"));
        // +9 steps over the keyword "startxref".
        Parser p(tail_, at + 9);
        const std::optional<qint64> xref = p.wholeNumber();
        p.skipBlanks();
        if (!xref || *xref <= 0 || *xref >= size_ || !tail_.mid(p.pos()).startsWith("%%EOF"))
            refuse(QStringLiteral("the PDF's end is not \"startxref\", an offset and \"%%EOF\""));
        // +5 steps over "%%EOF"; only blanks may follow it.
        Parser end(tail_, p.pos() + 5);
        end.skipBlanks();
        if (end.pos() != tail_.size()) refuse(QStringLiteral("the PDF has bytes after its \"%%EOF\""));
        xrefOffset_ = *xref;
        readXrefSections();
    }

    qint64 xrefOffset() const { return xrefOffset_; }
    const Value& trailer() const { return trailer_; }
    const QByteArray& trailerText() const { return trailerText_; }

    // The offset of an object in use, from the cross-reference table.
    qint64 objectOffset(const ObjectRef& ref) const {
        // Only the first subsection holding the number is consulted: a free entry or one of
        // another generation ends the search with a refusal.
        for (const XrefSubsection& s : subsections_) {
            if (ref.number < s.first || ref.number >= s.first + s.count) continue;
            // Each entry is 20 bytes, so object first + 3 lies 60 bytes after its subsection's
            // entries begin.
            const QByteArray entry = xrefEntry(s.entries + (ref.number - s.first) * 20);
            // "oooooooooo ggggg n" and a two-byte end of line.
            const bool wellFormed = entry.size() == 20 && entry[10] == ' ' && entry[16] == ' ' &&
                                    std::all_of(entry.begin(), entry.begin() + 10, isDigit) &&
                                    std::all_of(entry.begin() + 11, entry.begin() + 16, isDigit) &&
                                    isWhite(entry[18]) && isWhite(entry[19]);
            if (!wellFormed) refuse(QStringLiteral("the cross-reference table has a malformed entry"));
            if (entry[17] != 'n' || entry.mid(11, 5).toInt() != ref.generation) break;
            return entry.left(10).toLongLong();
        }
        refuse(QStringLiteral("object %1 is not in the cross-reference table").arg(ref.number));
    }

    // The dictionary of an object, with the text it was parsed from.
    std::pair<Value, QByteArray> dictionaryAndText(const ObjectRef& ref) const {
        // The first read is 512 bytes. The prefix must read exactly "number generation obj" for
        // the object asked for.
        auto parsed = parseAt(objectOffset(ref), 512, [&](Parser& p) {
            const std::optional<qint64> number = p.wholeNumber();
            const std::optional<qint64> generation = p.wholeNumber();
            const QByteArray obj = p.word();
            return number == ref.number && generation == ref.generation && obj == "obj";
        });
        // A Null from parseAt, when the text was unreadable or the prefix did not match, fails
        // this check too.
        if (parsed.first.kind != Value::Kind::Dict)
            refuse(QStringLiteral("object %1 is not a dictionary where the table says").arg(ref.number));
        return parsed;
    }
    Value dictionary(const ObjectRef& ref) const { return dictionaryAndText(ref).first; }

    // The text of a dictionary entry's value, as written in the file.
    static QByteArray rawText(const QByteArray& text, const Value& v) { return text.mid(v.begin, v.end - v.begin); }

private:
    // The 20 bytes of a table entry. The table is read a window at a time:
    // the pages' entries come in order, a few hundred to a window.
    QByteArray xrefEntry(qint64 at) const {
        // A 64 KiB window holds 3276 whole entries. It is reloaded, starting at the wanted entry,
        // whenever those 20 bytes don't lie wholly inside it.
        constexpr qint64 kWindow = 64 * 1024;
        if (xrefWindowAt_ < 0 || at < xrefWindowAt_ || at + 20 > xrefWindowAt_ + xrefWindow_.size()) {
            xrefWindowAt_ = at;
            xrefWindow_ = readAt(at, kWindow);
        }
        return xrefWindow_.mid(at - xrefWindowAt_, 20);
    }

    // Reads each subsection header after "xref" until the "trailer" keyword. Each subsection's
    // entries are stepped over by count × 20 bytes, not read, and the trailer dictionary is parsed
    // last.
    void readXrefSections() {
        qint64 at = xrefOffset_;
        {
            const QByteArray head = readAt(at, 64);
            Parser p(head, 0);
            // A file whose table is a cross-reference stream has no "xref" keyword here and is
            // refused.
            if (p.word() != "xref") refuse(QStringLiteral("the PDF has no classic cross-reference table (a stream, perhaps)"));
            at += p.pos();
        }
        for (;;) {
            const QByteArray head = readAt(at, 64);
            Parser p(head, 0);
            p.skipWhite();
            if (head.mid(p.pos()).startsWith("trailer")) {
                // +7 steps over the keyword "trailer".
                at += p.pos() + 7;
                break;
            }
            const std::optional<qint64> first = p.wholeNumber();
            const std::optional<qint64> count = p.wholeNumber();
            // The header line ends with one end of line; the entries follow.
            qsizetype pos = p.pos();
            while (pos < head.size() && (head[pos] == ' ' || head[pos] == '\t')) ++pos;
            if (pos < head.size() && head[pos] == '\r') ++pos;
            if (pos < head.size() && head[pos] == '\n') ++pos;
            // The header must be followed by an end of line (pos moved past p.pos()), the count
            // must be positive, and object numbers must stay within 2^23 = 8388608.
            if (!first || !count || pos == p.pos() || *count <= 0 || *first + *count > (1 << 23))
                refuse(QStringLiteral("the cross-reference table's sections are not understood"));
            subsections_.push_back({*first, *count, at + pos});
            // A header "0 6" means the next header starts 120 bytes after these entries begin.
            at += pos + *count * 20;
            if (at >= size_) refuse(QStringLiteral("the cross-reference table runs past the file's end"));
        }
        auto [trailer, text] = parseAt(at, 1024, [](Parser&) { return true; });
        if (trailer.kind != Value::Kind::Dict) refuse(QStringLiteral("the PDF's trailer is not understood"));
        trailer_ = std::move(trailer);
        trailerText_ = std::move(text);
    }

    qint64 size_;
    const PdfReader& read_;
    QByteArray tail_;
    qint64 xrefOffset_ = 0;
    std::vector<XrefSubsection> subsections_;
    mutable QByteArray xrefWindow_;
    mutable qint64 xrefWindowAt_ = -1;
    Value trailer_;
    QByteArray trailerText_;
};

ObjectRef reference(const Value* v, const char* what) {
    if (!v || v->kind != Value::Kind::Ref) refuse(QStringLiteral("%1 is not an object reference").arg(QLatin1String(what)));
    return {v->objectNumber, v->generation};
}

struct PdfPage {
    ObjectRef ref;
    double top = -1;  // the media box's top edge in points; -1 when unknown
};

// [0 0 612 792] gives 792. The larger y is taken, so a box written with its corners swapped gives
// the same top. Anything but four numbers keeps the inherited top.
double mediaBoxTop(const Value* box, double inherited) {
    if (!box || box->kind != Value::Kind::Array || box->items.size() != 4) return inherited;
    for (const Value& n : box->items)
        if (n.kind != Value::Kind::Number) return inherited;
    return std::max(box->items[1].number, box->items[3].number);
}

// The pages in document order: a walk of the page tree from its root.
std::vector<PdfPage> pageList(const PdfFile& pdf, const ObjectRef& root) {
    // Walks the tree depth first with an explicit stack of nodes, each holding its kids and the
    // index of the next one. Pages come out in document order, and the depth stays within 64
    // without recursion.
    std::vector<PdfPage> pages;
    QSet<int> seen;
    struct Node {
        std::vector<ObjectRef> kids;
        size_t next = 0;
        double top = -1;
    };
    std::vector<Node> stack;
    qint64 rootCount = -1;
    auto visit = [&](const ObjectRef& ref, double inheritedTop) {
        // Object numbers are remembered across the whole walk, so a loop, or a node reached twice,
        // ends the build.
        if (seen.contains(ref.number)) refuse(QStringLiteral("the page tree has a loop"));
        seen.insert(ref.number);
        const Value node = pdf.dictionary(ref);
        const double top = mediaBoxTop(node.get("MediaBox"), inheritedTop);
        const Value* type = node.get("Type");
        if (type && type->isName("Page")) {
            pages.push_back({ref, top});
            return;
        }
        if (!type || !type->isName("Pages")) refuse(QStringLiteral("the page tree holds something that is no page"));
        if (stack.size() >= 64) refuse(QStringLiteral("the page tree is too deep"));
        // Only the root's /Count is kept; it is checked against the pages found once the walk is
        // over.
        if (stack.empty()) {  // the root: how many pages the tree holds
            const Value* count = node.get("Count");
            rootCount = count && count->isWholeNumber() ? qint64(count->number) : -1;
        }
        const Value* kids = node.get("Kids");
        if (!kids || kids->kind != Value::Kind::Array) refuse(QStringLiteral("a node of the page tree has no /Kids"));
        Node n;
        n.top = top;
        for (const Value& kid : kids->items) n.kids.push_back(reference(&kid, "a page tree kid"));
        stack.push_back(std::move(n));
    };
    visit(root, -1);
    // A root that is itself a single page pushes nothing.
    if (stack.empty()) refuse(QStringLiteral("the catalog's /Pages is not a page tree"));
    while (!stack.empty()) {
        Node& top = stack.back();
        if (top.next == top.kids.size()) {
            stack.pop_back();
            continue;
        }
        // The kid is copied before visit, whose push may move the stack's storage.
        const ObjectRef kid = top.kids[top.next++];
        visit(kid, top.top);  // may push: `top` is not used after this
    }
    // A missing or non-whole /Count is stored as -1, which never equals a page count, so it is
    // refused too.
    if (rootCount != qint64(pages.size()))
        refuse(QStringLiteral("the page tree's /Count is not its number of pages"));
    return pages;
}

// A text string as PDF wants one for any script: UTF-16BE with a byte order
// mark, as a hexadecimal string (no character needs escaping in that form).
QByteArray textString(const QString& text) {
    // "é" becomes "<FEFF00E9>".
    QByteArray hex = "<FEFF";
    hex.reserve(6 + text.size() * 4);
    const QChar* c = text.constData();
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        char16_t unit = c[i].unicode();
        // A lone surrogate is no character: it becomes the replacement character.
        if (QChar::isHighSurrogate(unit) && i + 1 < n && QChar::isLowSurrogate(c[i + 1].unicode())) {
            hex += QByteArray::number(unit, 16).toUpper().rightJustified(4, '0');
            unit = c[++i].unicode();
        } else if (QChar::isSurrogate(unit)) {
            unit = 0xFFFD;
        }
        hex += QByteArray::number(unit, 16).toUpper().rightJustified(4, '0');
    }
    return hex + '>';
}

// Exactly 20 bytes: a 10-digit offset, a blank, a 5-digit generation, " n", then a blank and a
// newline as the two-byte end of line. Offset 1234 with generation 0 gives "0000001234 00000 n
// \n".
QByteArray tableEntry(qint64 offset, int generation) {
    return QByteArray::number(offset).rightJustified(10, '0') + ' ' +
           QByteArray::number(generation).rightJustified(5, '0') + " n \n";
}

// ref(5) gives "5 0 R".
QByteArray ref(int number, int generation = 0) {
    return QByteArray::number(number) + ' ' + QByteArray::number(generation) + " R";
}

PdfOutlineUpdate buildUpdate(qint64 fileSize, const PdfReader& read, const std::vector<PdfBookmark>& bookmarks) {
    PdfFile pdf(fileSize, read);
    pdf.readTrailer();
    const Value& trailer = pdf.trailer();
    // /Prev points to earlier tables that readXrefSections does not read, and /XRefStm to a
    // cross-reference stream; with /Encrypt present, the titles written below would still be
    // unencrypted.
    for (const char* unwanted : {"Prev", "XRefStm", "Encrypt"})
        if (trailer.get(unwanted)) refuse(QStringLiteral("the PDF's trailer has /%1").arg(QLatin1String(unwanted)));
    const Value* sizeValue = trailer.get("Size");
    // /Size is the first object number not yet used; the outline root takes it below.
    if (!sizeValue || !sizeValue->isWholeNumber() || sizeValue->number < 1 || sizeValue->number > (1 << 23))
        refuse(QStringLiteral("the PDF's trailer has no /Size"));
    const int size = int(sizeValue->number);
    const ObjectRef root = reference(trailer.get("Root"), "the trailer's /Root");

    const auto [catalog, catalogText] = pdf.dictionaryAndText(root);
    const Value* type = catalog.get("Type");
    if (!type || !type->isName("Catalog")) refuse(QStringLiteral("the PDF's /Root is not a catalog"));
    // An existing outline is refused, not replaced.
    if (catalog.get("Outlines")) refuse(QStringLiteral("the PDF has an outline already"));
    const std::vector<PdfPage> pages = pageList(pdf, reference(catalog.get("Pages"), "the catalog's /Pages"));
    // b.page counts from 0; the message counts from 1.
    for (const PdfBookmark& b : bookmarks)
        if (b.page < 0 || size_t(b.page) >= pages.size())
            refuse(QStringLiteral("a bookmark is on page %1 of a PDF of %2 pages").arg(b.page + 1).arg(pages.size()));

    // The update: after the file's last byte, on a line of its own.
    QByteArray out;
    const QByteArray& last = pdf.lastBytes();
    // The newline is added only when the last byte is not already an end of line, so
    // newCatalogOffset points at the object's first digit.
    if (!last.endsWith('\n') && !last.endsWith('\r')) out += '\n';
    // With /Size 10 and three bookmarks, the outline root is 10, the items are 11, 12 and 13, and
    // the new /Size is 14.
    const int outlines = size;
    const int n = int(bookmarks.size());
    std::vector<qint64> offsets;  // of the outline root and its items, in their object numbers' order
    offsets.reserve(size_t(n) + 1);

    const qint64 newCatalogOffset = fileSize + out.size();
    // The catalog keeps its number and generation, and the new table entry makes readers use this
    // copy. Its entries are copied as written, except /PageMode, which is written below and so
    // must not appear twice.
    out += QByteArray::number(root.number) + ' ' + QByteArray::number(root.generation) + " obj\n<<";
    for (const auto& [key, value] : catalog.entries) {
        if (key == "PageMode") continue;
        out += " /" + key + ' ' + PdfFile::rawText(catalogText, value) + '\n';
    }
    out += " /Outlines " + ref(outlines) + "\n /PageMode /UseOutlines\n>>\nendobj\n";

    offsets.push_back(fileSize + out.size());
    // The items are numbered outlines + 1 to outlines + n, so these are the first and last items.
    out += QByteArray::number(outlines) + " 0 obj\n<< /Type /Outlines /First " + ref(outlines + 1) + " /Last " +
           ref(outlines + n) + " /Count " + QByteArray::number(n) + " >>\nendobj\n";
    for (int i = 0; i < n; ++i) {
        const PdfBookmark& b = bookmarks[size_t(i)];
        const PdfPage& page = pages[size_t(b.page)];
        const int number = outlines + 1 + i;
        offsets.push_back(fileSize + out.size());
        // Each item points to the outline root as its parent and to its neighbours by number.
        out += QByteArray::number(number) + " 0 obj\n<< /Title " + textString(b.title) + " /Parent " + ref(outlines);
        if (i > 0) out += " /Prev " + ref(number - 1);
        if (i + 1 < n) out += " /Next " + ref(number + 1);
        out += " /Dest [" + ref(page.ref.number, page.ref.generation);
        // When both tops are known, the view opens at y = page.top - b.top, never below 0: a page
        // top of 792 and b.top of 100 give "/XYZ null 692.00 null". Otherwise the whole page is
        // fitted.
        if (b.top >= 0 && page.top >= 0) out += " /XYZ null " + QByteArray::number(std::max(0.0, page.top - b.top), 'f', 2) + " null]";
        else out += " /Fit]";
        out += " >>\nendobj\n";
    }

    const qint64 xref = fileSize + out.size();
    // Two subsections: one entry for the catalog's number, then n + 1 entries from the outline
    // root on, in the order of offsets.
    out += "xref\n" + QByteArray::number(root.number) + " 1\n" + tableEntry(newCatalogOffset, root.generation);
    out += QByteArray::number(outlines) + ' ' + QByteArray::number(n + 1) + '\n';
    for (qint64 offset : offsets) out += tableEntry(offset, 0);
    out += "trailer\n<< /Size " + QByteArray::number(outlines + n + 1);
    // Every old trailer entry but /Size is copied as written. /Prev was refused above, so the one
    // added here cannot clash, and it points at the old table, where readers still find every
    // other object.
    for (const auto& [key, value] : trailer.entries)
        if (key != "Size") out += " /" + key + ' ' + PdfFile::rawText(pdf.trailerText(), value);
    out += " /Prev " + QByteArray::number(pdf.xrefOffset()) + " >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    // The bytes to append, and no reason.
    return {out, {}};
}

}  // namespace

PdfOutlineUpdate pdfOutlineUpdate(qint64 fileSize, const PdfReader& read, const std::vector<PdfBookmark>& bookmarks) {
    // With no bookmarks, the result has neither bytes nor reason, and the file is never read.
    if (bookmarks.empty()) return {};
    try {
        return buildUpdate(fileSize, read, bookmarks);
    } catch (const Refusal& r) {
        return {{}, r.why};
    }
}

}  // namespace ostrelin
