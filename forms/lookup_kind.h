#pragma once
// What differs between the Category, Company and Owner lookup lists and
// their add forms: names, captions, texts and places.
#include "data/store/context.h"

#include <QRect>
#include <QString>

namespace ostrelin {

struct LookupKind {
    TableId table;
    QString listProcedure;  // "BrowseCategoryList"
    QString listCaption;    // "Browse Category File"
    QSize listClient;       // dialog units
    QRect listPlace;        // ?List
    QString heading;        // column heading
    int columnWidth;        // dialog units
    int buttonXs[7];        // ?Help ?Insert ?Change ?Delete ?Select ?None ?Close
    int buttonY;
    QString addProcedure;   // "UpdateCategory"
    QString addPrompt;      // "&Category:"
    QString entryName;      // "?CAT:Category"
    QRect entryPlace;

    LookupTable& tableIn(WindowContext& context) const;

    static const LookupKind& category();
    static const LookupKind& company();
    static const LookupKind& owner();
};

}  // namespace ostrelin
