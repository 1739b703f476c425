// The main control strip: open, depth, find edges, save, help, site link.
#pragma once

#include "Button.h"
#include "Form.h"
#include "GroupBox.h"
#include "Label.h"
#include "PictureDialog.h"
#include "TrackBar.h"
#include "WindowReferences.h"

#include <cstdint>

class TForm1 : public TForm {
    Q_OBJECT
public:
    TForm1();

    TButton* Button5 = nullptr;
    TLabel* Label2 = nullptr;
    TLabel* Label1 = nullptr;
    TLabel* Label3 = nullptr;
    TTrackBar* TrackBar1 = nullptr;
    TButton* Button1 = nullptr;
    TGroupBox* GroupBox1 = nullptr;
    TButton* Button6 = nullptr;
    TButton* Button3 = nullptr;
    TButton* Button2 = nullptr;
    TLabel* Label4 = nullptr;
    TPictureDialog* OpenPictureDialog1 = nullptr;
    TPictureDialog* SavePictureDialog1 = nullptr;
    TPictureDialog* SavePictureDialog2 = nullptr;
    TPictureDialog* OpenPictureDialog2 = nullptr;

    void Button1Click(QObject* Sender);
    void TrackBar1Change(QObject* Sender);
    void Button5Click(QObject* Sender);
    void Button3Click(QObject* Sender);
    void Button6Click(QObject* Sender);
    void Button2Click(QObject* Sender);
    void Label4Click(QObject* Sender);

protected:
    void Loaded() override;
};

// The depth threshold of the edge pass: 0 at start, then the slider's
// position (0 to 255).
extern std::int32_t EdgeDepth;
