/*
 * Keeps an INI-style settings file as a list of lines, so a write disturbs as little of it as
 * possible. load splits the file into lines, and find locates a section and key in them. value
 * reads a line, while setValue replaces one, inserts one or appends a section before save writes
 * the whole list back. A process-wide pointer, set through setProgramSettings, gives the program
 * one shared instance.
 */
#include "data/profile.h"

#include <QFile>
#include <QSaveFile>

namespace ostrelin {
namespace {

QString sectionName(const QString& line) {
    const QString t = line.trimmed();
    // A line that is not bracketed gives an empty name, and "[ Main ]" gives "Main".
    if (t.size() < 2 || !t.startsWith(QLatin1Char('[')) || !t.endsWith(QLatin1Char(']'))) return {};
    return t.mid(1, t.size() - 2).trimmed();
}

// Any bracketed line counts as a section start, even "[]".
bool isSection(const QString& line) {
    const QString t = line.trimmed();
    return t.startsWith(QLatin1Char('[')) && t.endsWith(QLatin1Char(']'));
}

// The value of "Key=Value" when the line's key is `key`.
bool keyMatches(const QString& line, const QString& key) {
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    return eq > 0 && line.left(eq).trimmed().compare(key, Qt::CaseInsensitive) == 0;
}

QString clean(QString text, int max) {
    // A line break would end the value early and damage the file's layout.
    text.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text.left(max);
}

}  // namespace

PrivateProfile::PrivateProfile(QString path) : path_(std::move(path)) { load(); }

void PrivateProfile::load() {
    lines_.clear();
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly)) return;  // unreadable reads as empty
    QString text = QString::fromUtf8(file.readAll());
    // CRLF becomes LF, and one final newline is dropped so split leaves no empty last line:
    // "a\nb\n" gives two lines.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    endsWithNewline_ = text.isEmpty() || text.endsWith(QLatin1Char('\n'));
    if (text.endsWith(QLatin1Char('\n'))) text.chop(1);
    if (!text.isEmpty()) lines_ = text.split(QLatin1Char('\n'));
}

PrivateProfile::Location PrivateProfile::find(const QString& section, const QString& key) const {
    Location loc;
    for (qsizetype i = 0; i < lines_.size(); ++i) {
        if (isSection(lines_[i])) {
            // The next section header after the wanted one ends the search, so a later section
            // with the same name is never looked at.
            if (loc.sectionLine >= 0) break;  // the section ended
            if (sectionName(lines_[i]).compare(section, Qt::CaseInsensitive) == 0) {
                loc.sectionLine = i;
                loc.lastLine = i;
            }
            continue;
        }
        if (loc.sectionLine < 0) continue;
        // Blank lines are not counted, so a new key goes right after the section's last non-blank
        // line rather than after any blank lines before the next section.
        if (!lines_[i].trimmed().isEmpty()) loc.lastLine = i;
        if (loc.keyLine < 0 && keyMatches(lines_[i], key)) loc.keyLine = i;
    }
    return loc;
}

QString PrivateProfile::value(const QString& section, const QString& key) const {
    const Location loc = find(section, key);
    if (loc.keyLine < 0) return {};
    const QString& line = lines_[loc.keyLine];
    // Everything after the first '=' is the value, untrimmed and cut to kMaxValueLength.
    return line.mid(line.indexOf(QLatin1Char('=')) + 1).left(kMaxValueLength);
}

bool PrivateProfile::setValue(const QString& section, const QString& key, const QString& value) {
    // Names are cleaned before the lookup, so a key once written with a line break is found under
    // its cleaned form.
    const QString s = clean(section, kMaxNameLength);
    const QString k = clean(key, kMaxNameLength);
    const QString entry = k + QLatin1Char('=') + clean(value, kMaxValueLength);
    const Location loc = find(s, k);
    if (loc.keyLine >= 0) {
        lines_[loc.keyLine] = entry;
    } else if (loc.sectionLine >= 0) {
        lines_.insert(loc.lastLine + 1, entry);
    } else {
        // A missing section is appended at the end with its single entry.
        lines_ << QLatin1Char('[') + s + QLatin1Char(']') << entry;
    }
    return save();
}

bool PrivateProfile::save() const {
    // QSaveFile replaces the target only on commit, so a failed write leaves the old file as it
    // was.
    QSaveFile file(path_);
    if (!file.open(QIODevice::WriteOnly)) return false;
    QByteArray data = lines_.join(QLatin1Char('\n')).toUtf8();
    // A non-empty file always ends with exactly one newline.
    if (!lines_.isEmpty()) data += '\n';
    file.write(data);
    return file.commit();
}

namespace {
// Only the pointer is stored: nothing here creates or deletes the object.
PrivateProfile* g_programSettings = nullptr;
}

PrivateProfile* programSettings() { return g_programSettings; }
void setProgramSettings(PrivateProfile* settings) { g_programSettings = settings; }

}  // namespace ostrelin
