/*
 * Hands a mailto link built from kMakerEmail, or the kMakerWeb address, to the desktop's URL
 * handler and ignores the result.
 */
#include "ui/links.h"

#include <QDesktopServices>
#include <QUrl>

namespace ostrelin {

void openEmailLink() { QDesktopServices::openUrl(QUrl(QStringLiteral("mailto:") + kMakerEmail)); }
void openWebLink() { QDesktopServices::openUrl(QUrl(kMakerWeb)); }

}  // namespace ostrelin
