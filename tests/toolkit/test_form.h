/*
 * TTestForm builds a 320x200 single-border dialog in its constructor. Each control is made by Add
 * with its name and design bounds and then given its properties. The edit, the check box, both
 * buttons and the form itself get a handler that passes a string to Log. Log appends to Events in
 * arrival order, so a test reads Events to see which handlers ran and in what sequence.
 * FinishDesign is the constructor's last step, after every control, property and handler is set.
 */
#pragma once
// The form the renderer tests of both renderers drive: controls at design
// positions, handlers that record what reached them.
#include <string>
#include <vector>

#include "toolkit/controls.h"
#include "toolkit/forms.h"

class TTestForm : public TForm {
public:
    // `boldCaption`: the caption of the bold label, whose size the look tests measure.
    explicit TTestForm(TComponent* owner, const std::string& boldCaption = "Version: 10.20.30.40 (release)")
        : TForm(owner) {
        Name = "frmTest";
        Caption = "Test Form";
        BorderStyle = bsSingle;
        SetClientSize(320, 200);
        Position = poScreenCenter;

        lblName = Add<TLabel>("lblName", 8, 8, 60, 13);
        lblName->Caption = "Installed application folder:";
        lblBold = Add<TLabel>("lblBold", 8, 100, 60, 13);
        lblBold->Caption = boldCaption;
        lblBold->FontBold = true;
        edPath = Add<TEdit>("edPath", 8, 24, 200, 21);
        edPath->TabOrder = 0;
        // The entry carries the edit's text as read when the handler runs, e.g. "edPath change
        // C:\App" for that text.
        edPath->OnChange = [this](TObject*) { Log("edPath change " + edPath->Text()); };
        cbBackup = Add<TCheckBox>("cbBackup", 8, 52, 120, 17);
        cbBackup->Caption = "Create a backup";
        cbBackup->OnClick = [this](TObject*) { Log(cbBackup->Checked() ? "cbBackup on" : "cbBackup off"); };
        memNotes = Add<TMemo>("memNotes", 216, 8, 96, 60);
        memNotes->ScrollBars = ssVertical;
        btnCancel = Add<TBitBtn>("btnCancel", 128, 168, 75, 25);
        btnCancel->Caption = "Close";
        btnCancel->Glyph = "close";
        btnCancel->Cancel = true;
        btnCancel->TabOrder = 1;
        btnCancel->OnClick = [this](TObject*) { Log("btnCancel click"); };
        btnGo = Add<TBitBtn>("btnGo", 216, 168, 75, 25);
        btnGo->Caption = "Go";
        btnGo->Glyph = "go";
        btnGo->FontBold = true;
        btnGo->Default = true;
        btnGo->TabOrder = 2;
        btnGo->OnClick = [this](TObject*) { Log("btnGo click"); };
        OnClose = [this](TObject*, TCloseAction&) { Log("close"); };
        OnResize = [this](TObject*) { Log("resize"); };
        FinishDesign();
    }

    // Nothing is merged or dropped, so an event that fires twice appears twice.
    void Log(const std::string& s) { Events.push_back(s); }

    TLabel *lblName, *lblBold;
    TEdit* edPath;
    TCheckBox* cbBackup;
    TMemo* memNotes;
    TBitBtn *btnCancel, *btnGo;
    std::vector<std::string> Events;
};
