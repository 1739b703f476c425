// The maker's web site: the address the links open, the form shown to the
// user, and the site link action. Both addresses are build settings.
#pragma once

#include <QString>
#include <functional>

// The web address the three link labels open.
QString SiteAddress();
// The address as the captions and the help text show it.
QString DisplayedSiteAddress();

// Hands SiteAddress() to the desktop's web browser and returns at once;
// a failure is not reported.
void OpenSiteAddress();

// What opens an address; tests replace it to see what was asked for.
std::function<void(const QString& address)>& siteOpener();
