/*
 * Opens the site address through a replaceable function, by default the desktop's URL service.
 */
#include "SiteLink.h"

#include <QDesktopServices>
#include <QUrl>

QString SiteAddress() {
    return QStringLiteral(VFE_SITE_ADDRESS);
}

QString DisplayedSiteAddress() {
    return QStringLiteral(VFE_DISPLAYED_SITE_ADDRESS);
}

std::function<void(const QString&)>& siteOpener() {
    // Handed out by reference, so an assignment replaces it for every later call.
    static std::function<void(const QString&)> opener = [](const QString& address) {
        QDesktopServices::openUrl(QUrl(address));
    };
    return opener;
}

void OpenSiteAddress() {
    if (const auto& open = siteOpener()) open(SiteAddress());
}
