/*
 * Connects the main window's controls to the picture work: a source picture is read into Form3,
 * the edge pass writes its result into Form2, and the save handlers write that result to a file.
 * The handlers share no picture of their own; they meet only in those two windows and in
 * EdgeDepth. Form1 is created before the other windows, so a handler that reaches for them can run
 * only once CreateWindowSet has made them.
 */
#include "Unit1.h"

#include "FindEdges.h"
#include "MessageBox.h"
#include "OpenPicture.h"
#include "SavePicture.h"
#include "SiteLink.h"
#include "Unit2.h"
#include "Unit3.h"
#include "Unit4.h"
#include "WindowSet.h"

// Outlives the window, so DestroyWindowSet puts it back to 0 for the next set.
std::int32_t EdgeDepth = 0;

TForm1::TForm1() : TForm(QStringLiteral(":/layouts/Unit1.layout")) {
    RegisterHandler(QStringLiteral("Button1Click"), [this](QObject* s) { Button1Click(s); });
    RegisterHandler(QStringLiteral("TrackBar1Change"), [this](QObject* s) { TrackBar1Change(s); });
    RegisterHandler(QStringLiteral("Button5Click"), [this](QObject* s) { Button5Click(s); });
    RegisterHandler(QStringLiteral("Button3Click"), [this](QObject* s) { Button3Click(s); });
    RegisterHandler(QStringLiteral("Button6Click"), [this](QObject* s) { Button6Click(s); });
    RegisterHandler(QStringLiteral("Button2Click"), [this](QObject* s) { Button2Click(s); });
    RegisterHandler(QStringLiteral("Label4Click"), [this](QObject* s) { Label4Click(s); });
}

// The pointers are null until this runs, and the handlers use them unchecked.
void TForm1::Loaded() {
    Button5 = Component<TButton>(QStringLiteral("Button5"));
    Label2 = Component<TLabel>(QStringLiteral("Label2"));
    Label1 = Component<TLabel>(QStringLiteral("Label1"));
    Label3 = Component<TLabel>(QStringLiteral("Label3"));
    TrackBar1 = Component<TTrackBar>(QStringLiteral("TrackBar1"));
    Button1 = Component<TButton>(QStringLiteral("Button1"));
    GroupBox1 = Component<TGroupBox>(QStringLiteral("GroupBox1"));
    Button6 = Component<TButton>(QStringLiteral("Button6"));
    Button3 = Component<TButton>(QStringLiteral("Button3"));
    Button2 = Component<TButton>(QStringLiteral("Button2"));
    Label4 = Component<TLabel>(QStringLiteral("Label4"));
    OpenPictureDialog1 = Component<TPictureDialog>(QStringLiteral("OpenPictureDialog1"));
    SavePictureDialog1 = Component<TPictureDialog>(QStringLiteral("SavePictureDialog1"));
    SavePictureDialog2 = Component<TPictureDialog>(QStringLiteral("SavePictureDialog2"));
    OpenPictureDialog2 = Component<TPictureDialog>(QStringLiteral("OpenPictureDialog2"));
}

// Reads the slider again, so the pass does not depend on a change event having come first.
void TForm1::Button1Click(QObject*) {
    Form2->SetVisible(true);
    Form3->SetVisible(true);
    EdgeDepth = TrackBar1->Position();
    findEdges(Form3->Image1->picture(), Form2->Image1->picture(), EdgeDepth);
}

// The caption shows three times the depth in use: at position 49 it reads 147, while EdgeDepth is
// 49.
void TForm1::TrackBar1Change(QObject*) {
    EdgeDepth = TrackBar1->Position();
    Label1->SetCaption(QStringLiteral("DEPTH =  ") + QString::number(TrackBar1->Position() * 3));
}

// Cancelling leaves the source as it was. Form2 keeps its earlier result until Button1Click runs.
void TForm1::Button5Click(QObject*) {
    if (!OpenPictureDialog1->Execute()) return;
    openPicture(OpenPictureDialog1->FileName, Form3->Image1->picture(), ProgramOpenSettings(),
                ShowMessage);
    // Painted at once, before what the dialog left queued as it closed (its
    // reader thread's findings about the folders it listed) is taken up.
    Form3->Image1->repaint();
}

// Saves what Form2 holds without running the pass, so a depth changed since then has no effect on
// the file.
void TForm1::Button3Click(QObject*) {
    if (SavePictureDialog1->Execute())
        saveResultAsBmp(Form2->Image1->picture(), SavePictureDialog1->FileName);
}

void TForm1::Button6Click(QObject*) {
    if (SavePictureDialog2->Execute())
        saveResultAsJpeg(Form2->Image1->picture(), SavePictureDialog2->FileName);
}

void TForm1::Button2Click(QObject*) {
    Form4->SetVisible(true);
}

void TForm1::Label4Click(QObject*) {
    OpenSiteAddress();
}
