#pragma once
// Bookmarks (an outline) for a finished PDF, added as an incremental update:
// bytes appended to the file that redefine its catalog with an /Outlines
// entry and /PageMode /UseOutlines, add one outline item per bookmark, and
// end with their own cross-reference section and a trailer whose /Prev
// points at the file's. Nothing before the old end of the file changes.
//
// What it needs of the PDF (what the toolkit's PDF writer makes):
//  - a file beginning with "%PDF-" and ending with "startxref", the offset of
//    a classic cross-reference table ("xref"), and "%%EOF";
//  - that table's trailer with /Size and /Root, and neither /Prev (an update
//    already appended), /XRefStm nor /Encrypt;
//  - a catalog (/Type /Catalog) without /Outlines, whose /Pages tree is made
//    of /Pages and /Page dictionaries found through that table (not in
//    object streams), with as many pages as the root's /Count says.
// Anything else is refused with the reason, and no bytes are given: the file
// is then to be left as it is.
//
// Cost: one read of the trailer, the table's section headers, the catalog
// and the page tree, and a few hundred bytes per page; nothing is scanned
// twice, so a PDF of 13,000 pages takes milliseconds.
#include <QByteArray>
#include <QString>
#include <functional>
#include <vector>

namespace ostrelin {

struct PdfBookmark {
    QString title;    // any Unicode text (written as UTF-16BE with a byte order mark)
    int page = 0;     // 0-based, in the document's page order
    double top = -1;  // where the view starts, in points below the page's top edge; < 0 the whole page
};

// Bytes [offset, offset + size) of the PDF, fewer at its end; empty on a
// failed read.
using PdfReader = std::function<QByteArray(qint64 offset, qint64 size)>;

struct PdfOutlineUpdate {
    QByteArray bytes;  // to append to the file as it is; empty when refused or no bookmarks
    QString refused;   // why the PDF was not understood; empty when it was
};

// The update that gives a PDF of `fileSize` bytes the bookmarks, in their
// order, one level deep. A bookmark on a page the PDF does not have is
// refused like a PDF it does not understand.
PdfOutlineUpdate pdfOutlineUpdate(qint64 fileSize, const PdfReader& read, const std::vector<PdfBookmark>& bookmarks);

}  // namespace ostrelin
