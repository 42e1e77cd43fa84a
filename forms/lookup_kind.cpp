/*
 * Each of the three lookup kinds is described once, in a function-local static built on its first
 * call and returned by reference, so a form can keep a `const LookupKind&` for as long as the
 * program runs. tableIn maps the kind's table id to the matching table of the given window
 * context.
 */
#include "forms/lookup_kind.h"

namespace ostrelin {

// Any id other than Company and Owner falls through to the category table, so every kind gets a
// table reference.
LookupTable& LookupKind::tableIn(WindowContext& context) const {
    switch (table) {
    case TableId::Company: return context.company();
    case TableId::Owner: return context.owner();
    default: return context.category();
    }
}

const LookupKind& LookupKind::category() {
    // The braced values follow the member order of LookupKind, from table through entryPlace, so
    // adding or reordering members shifts every value after that point.
    static const LookupKind k{TableId::Category, QStringLiteral("BrowseCategoryList"), QStringLiteral("Browse Category File"),
                              {283, 128}, {5, 5, 272, 100}, QStringLiteral("Category"), 400,
                              {5, 26, 68, 110, 152, 195, 237}, 110, QStringLiteral("UpdateCategory"),
                              QStringLiteral("&Category:"), QStringLiteral("?CAT:Category"), {41, 5, 188, 12}};
    return k;
}

const LookupKind& LookupKind::company() {
    static const LookupKind k{TableId::Company, QStringLiteral("BrowseCompanyList"), QStringLiteral("Browse Company File"),
                              {277, 128}, {5, 5, 265, 100}, QStringLiteral("Company"), 100,
                              {4, 20, 63, 105, 147, 189, 231}, 110, QStringLiteral("UpdateCompany"),
                              QStringLiteral("&Company:"), QStringLiteral("?CMP:Company"), {41, 5, 188, 12}};
    return k;
}

const LookupKind& LookupKind::owner() {
    static const LookupKind k{TableId::Owner, QStringLiteral("BrowseOwnerList"), QStringLiteral("Browse Owner File"),
                              {278, 128}, {5, 5, 268, 100}, QStringLiteral("Owner"), 400,
                              {4, 22, 65, 107, 149, 192, 234}, 111, QStringLiteral("UpdateOwner"),
                              QStringLiteral("&Owner:"), QStringLiteral("?OWN:Owner"), {33, 5, 196, 12}};
    return k;
}

}  // namespace ostrelin
