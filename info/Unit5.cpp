/*
 * Ties the terms window's layout to its code: handlers are registered by name in the constructor,
 * and the control pointers stay null until Loaded looks them up.
 */
#include "Unit5.h"

#include "SiteLink.h"

#include <QScrollArea>

TForm5::TForm5() : TForm(QStringLiteral(":/layouts/Unit5.layout")) {
    RegisterHandler(QStringLiteral("Button1Click"), [this](QObject* s) { Button1Click(s); });
    RegisterHandler(QStringLiteral("Label13Click"), [this](QObject* s) { Label13Click(s); });
}

void TForm5::Loaded() {
    Memo1 = Component<TMemo>(QStringLiteral("Memo1"));
    Label1 = Component<TLabel>(QStringLiteral("Label1"));
    Button1 = Component<TButton>(QStringLiteral("Button1"));
    Label13 = Component<TLabel>(QStringLiteral("Label13"));
}

void TForm5::Button1Click(QObject*) {
    // Hides the form without destroying it, so Form5 can be shown again.
    Form5->SetVisible(false);
}

void TForm5::Label13Click(QObject*) {
    OpenSiteAddress();
}
