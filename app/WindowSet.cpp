#include "WindowSet.h"

#include "Application.h"
#include "FormatRegistry.h"
#include "ImageControl.h"
#include "Layout.h"
#include "SiteLink.h"
#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"
#include "Unit4.h"
#include "Unit5.h"
#include "Unit6.h"

void PrepareProgram() {
    static bool prepared = false;
    if (prepared)
        return;
    prepared = true;
    registerJpegFormats();
    layoutVariables().insert(QStringLiteral("DisplayedSiteAddress"), DisplayedSiteAddress());
}

void CreateWindowSet() {
    TApplication& app = TApplication::instance();
    app.Title = QStringLiteral("Velmora FIND EDGES V1");
    app.CreateForm(Form1);
    app.CreateForm(Form2);
    app.CreateForm(Form3);
    app.CreateForm(Form4);
    app.CreateForm(Form5);
    app.CreateForm(Form6);
}

void DestroyWindowSet() {
    TApplication::instance().DestroyForms();
    Form1 = nullptr;
    Form2 = nullptr;
    Form3 = nullptr;
    Form4 = nullptr;
    Form5 = nullptr;
    Form6 = nullptr;
    EdgeDepth = 0;
}
