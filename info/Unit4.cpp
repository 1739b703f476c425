/*
 * Ties the help window's layout to its code: the constructor registers click handlers by name, and
 * Loaded fills the control pointers, which are null until then.
 */
#include "Unit4.h"

#include "SiteLink.h"
#include "Unit5.h"

#include <QScrollArea>

TForm4::TForm4() : TForm(QStringLiteral(":/layouts/Unit4.layout")) {
    RegisterHandler(QStringLiteral("Button1Click"), [this](QObject* s) { Button1Click(s); });
    RegisterHandler(QStringLiteral("Button2Click"), [this](QObject* s) { Button2Click(s); });
    RegisterHandler(QStringLiteral("Label13Click"), [this](QObject* s) { Label13Click(s); });
}

void TForm4::Loaded() {
    Memo1 = Component<TMemo>(QStringLiteral("Memo1"));
    Button1 = Component<TButton>(QStringLiteral("Button1"));
    Button2 = Component<TButton>(QStringLiteral("Button2"));
    Label13 = Component<TLabel>(QStringLiteral("Label13"));
}

void TForm4::Button1Click(QObject*) {
    // The help window stays as it is; only the terms window is shown.
    Form5->SetVisible(true);
}

void TForm4::Button2Click(QObject*) {
    // Hidden, not destroyed, so the form can be shown again.
    Form4->SetVisible(false);
}

void TForm4::Label13Click(QObject*) {
    OpenSiteAddress();
}
