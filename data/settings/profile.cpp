/*
 * Reads and edits an INI-style settings file line by line, reading the file again on every call.
 * read splits the raw bytes into lines that keep their own line ends. find locates a section, its
 * first matching key and its last non-blank line, and lookUp and setValue build on these two.
 * value falls back to the defaults file when the main file lacks the key, and setValue rewrites
 * the whole file through writeFileWhole.
 */
#include "data/settings/profile.h"

#include "data/settings/input_file.h"
#include "data/settings/output_file.h"

#include <QFile>
#include <QStringDecoder>

namespace ostrelin {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

QByteArray trimmedBlanks(QByteArray bytes) {
    qsizetype start = 0, end = bytes.size();
    while (start < end && isBlank(bytes[start])) ++start;
    while (end > start && isBlank(bytes[end - 1])) --end;
    return bytes.mid(start, end - start);
}

// Text as written: UTF-8, or Latin-1 for bytes that are not UTF-8.
QString decoded(const QByteArray& bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(bytes);
    // Any invalid UTF-8 sequence makes the whole text read as Latin-1 instead.
    return utf8.hasError() ? QString::fromLatin1(bytes) : text;
}

// The name of a "[Section]" line; a null string for any other line.
QString sectionName(const QByteArray& line) {
    const QByteArray t = line.trimmed();
    if (t.size() < 2 || !t.startsWith('[') || !t.endsWith(']')) return {};
    return decoded(t.mid(1, t.size() - 2).trimmed());
}

bool keyMatches(const QByteArray& line, const QString& key) {
    const qsizetype eq = line.indexOf('=');
    // eq > 0 rejects a line starting with '=', whose key would be empty; only spaces and tabs are
    // trimmed from the key.
    return eq > 0 && decoded(trimmedBlanks(line.left(eq))).compare(key, Qt::CaseInsensitive) == 0;
}

QString clean(QString text, int max) {
    // A line break would end the value early and damage the file's layout.
    text.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text.left(max);
}

}  // namespace

PrivateProfile::PrivateProfile(QString path, QString defaults) : path_(std::move(path)), defaults_(std::move(defaults)) {}

std::vector<PrivateProfile::Line> PrivateProfile::read(const QString& path) {
    std::vector<Line> lines;
    QFile file;
    // Unreadable reads as empty; a named pipe or a device is not opened, which could wait for good.
    if (!openReadableFile(path, file).ok()) return lines;
    const QByteArray bytes = file.readAll();
    qsizetype start = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\n' && bytes[i] != '\r') continue;
        // A CR directly followed by LF is one two-byte line end; a lone CR or LF is one byte.
        // Example: "a\r\nb" gives line "a" ending CR LF and line "b" with no end.
        const qsizetype endLength = bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n' ? 2 : 1;
        lines.push_back({bytes.mid(start, i - start), bytes.mid(i, endLength)});
        i += endLength - 1;
        start = i + 1;
    }
    if (start < bytes.size()) lines.push_back({bytes.mid(start), {}});
    return lines;
}

PrivateProfile::Location PrivateProfile::find(const std::vector<Line>& lines, const QString& section, const QString& key) {
    Location loc;
    for (qsizetype i = 0; i < qsizetype(lines.size()); ++i) {
        const QString name = sectionName(lines[i].text);
        if (!name.isNull()) {
            // Only the first section with a matching name is searched; the next section header of
            // any name stops the scan.
            if (loc.sectionLine >= 0) break;  // the section ended
            if (name.compare(section, Qt::CaseInsensitive) == 0) {
                loc.sectionLine = i;
                loc.lastLine = i;
            }
            continue;
        }
        if (loc.sectionLine < 0) continue;
        if (!lines[i].text.trimmed().isEmpty()) loc.lastLine = i;
        // The first matching key wins; later duplicates in the same section are never read or
        // changed.
        if (loc.keyLine < 0 && keyMatches(lines[i].text, key)) loc.keyLine = i;
    }
    return loc;
}

bool PrivateProfile::lookUp(const QString& path, const QString& section, const QString& key, QString& value) {
    const std::vector<Line> lines = read(path);
    const Location loc = find(lines, section, key);
    if (loc.keyLine < 0) return false;
    QByteArray v = lines[loc.keyLine].text;
    // The value starts after the first '='; leading blanks are dropped, trailing ones kept, and
    // the text is cut to kMaxValueLength characters.
    v = v.mid(v.indexOf('=') + 1);
    qsizetype start = 0;
    while (start < v.size() && isBlank(v[start])) ++start;
    value = decoded(v.mid(start)).left(kMaxValueLength);
    return true;
}

QString PrivateProfile::value(const QString& section, const QString& key) const {
    QString v;
    if (lookUp(path_, section, key, v)) return v;
    // Only a missing key reaches the defaults; a key present with an empty value stays empty.
    if (!defaults_.isEmpty() && lookUp(defaults_, section, key, v)) return v;
    return {};
}

Status PrivateProfile::setValue(const QString& section, const QString& key, const QString& value) {
    const QString s = clean(section, kMaxNameLength);
    const QString k = clean(key, kMaxNameLength);
    const QByteArray entry = (k + QLatin1Char('=') + clean(value, kMaxValueLength)).toUtf8();
    std::vector<Line> lines = read(path_);
    // New lines end as the file's lines do.
    QByteArray end = "\n";
    // A file without any line end, empty or a single line, keeps the LF set just above.
    for (const Line& l : lines)
        if (!l.end.isEmpty()) {
            end = l.end;
            break;
        }
    const Location loc = find(lines, s, k);
    if (loc.keyLine >= 0) {
        if (lines[loc.keyLine].text == entry) return {};  // as written already: the file is left alone
        lines[loc.keyLine].text = entry;
    } else {
        // A new key goes right after the section's last non-blank line, so blank lines separating
        // sections stay after it; with no such section, a new header and the key go at the end of
        // the file.
        qsizetype at = loc.sectionLine >= 0 ? loc.lastLine + 1 : qsizetype(lines.size());
        // A last line without an end gets one first, or the new line would join it.
        if (at > 0 && lines[at - 1].end.isEmpty()) lines[at - 1].end = end;
        if (loc.sectionLine < 0) lines.insert(lines.begin() + at++, Line{'[' + s.toUtf8() + ']', end});
        lines.insert(lines.begin() + at, Line{entry, end});
    }
    return writeFileWhole(path_, [&](QIODevice& file) {
        for (const Line& l : lines) file.write(l.text + l.end);
        return Status();
    });
}

namespace {
PrivateProfile* g_programSettings = nullptr;
}

PrivateProfile* programSettings() { return g_programSettings; }
void setProgramSettings(PrivateProfile* settings) { g_programSettings = settings; }

}  // namespace ostrelin
