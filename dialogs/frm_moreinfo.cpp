/*
 * Builds the resizable more-info window. A client-aligned memo fills the space above a 41-pixel
 * bottom panel, and FormResize keeps the Close button centred in that panel whenever the form
 * changes size. Close only closes the window, leaving the memo's text for the caller to read.
 */
#include "dialogs/frm_moreinfo.h"

TfrmMoreInfo* frmMoreInfo = nullptr;

TfrmMoreInfo::TfrmMoreInfo(TComponent* owner) : TForm(owner) {
    Name = "frmMoreInfo";
    Caption = "More Info";
    BorderStyle = bsSizeToolWin;
    BorderIcons = biSystemMenu;
    Position = poDesktopCenter;
    SetBounds(0, 0, 275, 137);
    // Never smaller than the Close button and a few lines of text.
    MinWidth = 150;
    MinHeight = 100;

    memInfo = Add<TMemo>("memInfo", 0, 0, 0, 0);   // placed by its alignment
    memInfo->Align = alClient;
    memInfo->ReadOnly = false;
    memInfo->WordWrap = true;
    memInfo->ScrollBars = ssVertical;
    memInfo->TabStop = true;
    memInfo->TabOrder = 0;

    Panel1 = Add<TPanel>("Panel1", 0, 0, 0, 0);   // placed by its alignment
    Panel1->Align = alBottom;
    Panel1->Height = 41;
    Panel1->BevelOuter = bvNone;
    Panel1->TabOrder = 1;

    btnClose = Add<TBitBtn>("btnClose", 96, 8, 75, 25, Panel1);
    btnClose->Caption = "&Close";
    btnClose->Glyph = "close";
    btnClose->Default = true;
    // Cancel makes Esc press the button, so Esc also closes the window.
    btnClose->Cancel = true;
    btnClose->TabStop = true;
    btnClose->OnClick = [this](TObject* s) { btnCloseClick(s); };

    OnResize = [this](TObject* s) { FormResize(s); };
    ActiveControl = memInfo;

    // Realign places the memo and panel first, so that FormResize centres the button from the
    // panel's actual size.
    Realign();
    FormResize(this);
    FinishDesign();
}

void TfrmMoreInfo::FormResize(TObject*) {
    // Halves truncate toward zero, as integer division does.
    btnClose->Top = Panel1->Height() / 2 - btnClose->Height() / 2;
    btnClose->Left = Panel1->Width() / 2 - btnClose->Width() / 2;
}

void TfrmMoreInfo::btnCloseClick(TObject*) { Close(); }
