#include "transfer/prgform.h"

Tprogform::Tprogform(TComponent* owner) : TForm(owner) {
    Name = "progform";
    Caption = "progform";
    BorderStyle = bsSingle;
    BorderIcons = 0u;   // no system menu, hence no close box
    Position = poScreenCenter;
    SetClientSize(275, 73);
    ProgressWindow = true;

    LFilename = Add<TLabel>("LFilename", 8, 16, 48, 13);
    LFilename->Caption = "LFilename";

    ProgressBar1 = Add<TProgressBar>("ProgressBar1", 8, 32, 257, 13);
    ProgressBar1->Min = 0;
    ProgressBar1->Max = 100;
    ProgressBar1->SetPosition(0);

    FinishDesign();
}
