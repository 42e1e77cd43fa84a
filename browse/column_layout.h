#pragma once
// The task list's column layout and its text form, as kept in the settings
// file under BrowseFormat. A column reads
//   <width><L|R|C|D>[(<indent>)][|][M][*]~<heading>~[<L|R|C>[(<indent>)]]@<picture>@
// and a final "/" closes the row. Widths and indents are in dialog units.
#include <QString>
#include <optional>
#include <vector>

namespace ostrelin {

struct ColumnFormat {
    int width = 0;
    QChar align = QLatin1Char('L');     // of the data
    int indent = 0;
    bool separator = false;             // "|": a line at the right edge
    bool resizable = false;             // "M"
    bool coloured = false;              // "*": colours come from the row
    QString heading;
    QChar headingAlign;                 // null: left, no indent
    int headingIndent = 0;
    QString picture;                    // "s255", "D2", ...

    bool operator==(const ColumnFormat&) const = default;
};

struct ColumnLayout {
    std::vector<ColumnFormat> columns;
    bool closesRow = false;  // the final "/"

    static std::optional<ColumnLayout> parse(const QString& text);
    QString format() const;
    // Whether a layout describes the same columns (count and pictures), so
    // that it can stand in for this one.
    bool fits(const ColumnLayout& designed) const;

    bool operator==(const ColumnLayout&) const = default;
};

// The task list as designed, and the layout a saved text gives (the designed
// one when the text is blank, malformed or made for other columns).
extern const QString kTaskListLayout;
ColumnLayout taskListLayout(const QString& saved);

}  // namespace ostrelin
