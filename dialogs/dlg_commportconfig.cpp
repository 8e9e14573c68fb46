/*
 * Implements the serial-port settings dialog. TComPortDialog owns a TCustomCommSettings; each
 * Execute builds a fresh TfrmCommPortConfig, gives it that object, runs it modally and deletes it.
 * The form copies the settings into its controls when shown and writes them back only when OK is
 * pressed, recording an outcome that Execute turns into true only for OK. ReadQueueSize turns the
 * queue-size edits into numbers, and a "More" button folds the page control holding the other
 * settings.
 */
#include "dialogs/dlg_commportconfig.h"

#include <cctype>
#include <cstdint>
#include <limits>

#include "toolkit/application.h"
#include "toolkit/exception.h"

// The dialog's window during Execute; null before and after.
TfrmCommPortConfig* frmCommPortConfig = nullptr;

// Any character other than 'H' or 'S' is stored as 'N'.
void TCustomCommSettings::SetHandShake(char c) { FHandShake = (c == 'H' || c == 'S') ? c : 'N'; }

// Parses a decimal 32-bit number after trimming spaces and tabs, with an optional sign. Empty,
// non-digit or out-of-range text yields 0, so 0 also stands for invalid input: "  -12 " gives -12,
// "12a" gives 0, "2147483648" gives 0.
int32_t ReadQueueSize(const std::string& text) {
    size_t b = 0, e = text.size();
    while (b < e && (text[b] == ' ' || text[b] == '\t')) ++b;
    while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t')) --e;
    bool negative = false;
    // A lone "+" or "-" leaves nothing to parse and returns 0 on the next line.
    if (b < e && (text[b] == '+' || text[b] == '-')) negative = text[b++] == '-';
    if (b == e) return 0;
    int64_t value = 0;
    for (size_t i = b; i < e; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (!std::isdigit(c)) return 0;
        value = value * 10 + (c - '0');
        // Stopping once past max + 1 keeps the 64-bit value from overflowing on long digit runs;
        // max + 1 is let through so "-2147483648" can reach the minimum.
        if (value > int64_t{std::numeric_limits<int32_t>::max()} + 1) return 0;
    }
    if (negative) value = -value;
    // This rejects positive 2147483648, which the loop allowed for the negative case.
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max()) return 0;
    return static_cast<int32_t>(value);
}

namespace {

// A label sizes itself to its text: only its position comes from the design.
TLabel* MakeLabel(TForm* form, TWinControl* parent, const char* name, int left, int top, const char* text) {
    TLabel* l = form->Add<TLabel>(name, left, top, 0, 0, parent);
    l->Caption = text;
    return l;
}

TComboBox* MakeCombo(TForm* form, TWinControl* parent, const char* name, int left, int top,
                     std::initializer_list<std::string> items) {
    // Every list is 145 by 21, and the drop-down style lets text be typed as well as picked.
    TComboBox* c = form->Add<TComboBox>(name, left, top, 145, 21, parent);
    c->Style = csDropDown;
    c->TabStop = true;
    for (const std::string& s : items) c->Items.Add(s);
    return c;
}

TButton* MakeButton(TForm* form, TWinControl* parent, const char* name, int left, const char* text, int tab) {
    // All buttons share one row at top 72, 75 by 25.
    TButton* b = form->Add<TButton>(name, left, 72, 75, 25, parent);
    b->Caption = text;
    b->TabStop = true;
    b->TabOrder = tab;
    return b;
}

TRadioGroup* MakeRadio(TForm* form, TWinControl* parent, const char* name, int left, int width,
                       const char* caption, std::initializer_list<std::string> items) {
    // Radio groups share top 44 and height 73 on their sheet, differing in left edge and width.
    TRadioGroup* r = form->Add<TRadioGroup>(name, left, 44, width, 73, parent);
    r->Caption = caption;
    r->TabStop = true;
    for (const std::string& s : items) r->Items.Add(s);
    return r;
}

TEdit* MakeEdit(TForm* form, TWinControl* parent, const char* name, int top) {
    TEdit* e = form->Add<TEdit>(name, 104, top, 89, 21, parent);
    e->TabStop = true;
    return e;
}

}  // namespace

TfrmCommPortConfig::TfrmCommPortConfig(TComponent* owner) : TForm(owner) {
    Name = "frmCommPortConfig";
    Caption = "Comm Port Configure";
    BorderStyle = bsToolWindow;
    BorderIcons = biSystemMenu;
    Position = poDesktopCenter;
    SetClientSize(299, 273);

    // The right-aligned labels keep the right edge they have in the design,
    // just left of their lists.
    lblComNumber = MakeLabel(this, this, "lblComNumber", 57, 16, "Com #  ");
    lblComNumber->Alignment = taRightJustify;
    // 57 + 47 ends at 104, three pixels left of the list at 107; Baud Rate's 47 + 57 ends there
    // too, and Parity's 47 + 38 ends at 85, beside its list at 88.
    lblComNumber->Width = 47;
    cboComNumber = MakeCombo(this, this, "cboComNumber", 107, 16, {"COM1", "COM2", "COM3", "COM4"});
    cboComNumber->TabOrder = 2;
    lblBaudRate = MakeLabel(this, this, "lblBaudRate", 47, 40, "Baud Rate  ");
    lblBaudRate->Alignment = taRightJustify;
    lblBaudRate->Width = 57;
    cboBaudRate = MakeCombo(this, this, "cboBaudRate", 107, 40,
                            {"Baud110", "Baud300", "Baud1200", "Baud2400", "Baud4800", "Baud9600", "Baud19200",
                             "Baud38400", "Baud57600", "Baud115200"});
    cboBaudRate->TabOrder = 3;

    // Tab order runs OK 0, Cancel 1, the two lists 2 and 3, More 4, the page control 5.
    btnOk = MakeButton(this, this, "btnOk", 24, "OK", 0);
    btnOk->Default = true;
    btnOk->OnClick = [this](TObject* s) { btnOkClick(s); };
    btnCancel = MakeButton(this, this, "btnCancel", 112, "Cancel", 1);
    btnCancel->Cancel = true;
    btnCancel->OnClick = [this](TObject* s) { btnCancelClick(s); };
    btnMore = MakeButton(this, this, "btnMore", 200, "More >>", 4);
    btnMore->Default = true;
    btnMore->OnClick = [this](TObject* s) { btnMoreClick(s); };

    // The page control starts at 112, below the button row, which ends at 97.
    pageMore = Add<TPageControl>("pageMore", 8, 112, 281, 153);
    pageMore->TabStop = true;
    pageMore->TabOrder = 5;

    TabSheet1 = new TTabSheet(this);
    TabSheet1->Name = "TabSheet1";
    TabSheet1->SetParent(pageMore);
    TabSheet1->Caption = "Basic";
    lblParity = MakeLabel(this, TabSheet1, "lblParity", 47, 16, "Parity  ");
    lblParity->Alignment = taRightJustify;
    lblParity->Width = 38;
    cboParity = MakeCombo(this, TabSheet1, "cboParity", 88, 16,
                          {"NoParity", "OddParity", "EvenParity", "MarkParity", "SpaceParity"});
    rgLength = MakeRadio(this, TabSheet1, "rgLength", 13, 73, "Length", {"7", "8"});
    rgStopBits = MakeRadio(this, TabSheet1, "rgStopBits", 93, 81, "Stop Bits", {"1", "2"});
    rgHandshake = MakeRadio(this, TabSheet1, "rgHandshake", 179, 89, "Handshake", {"XON/XOFF", "RTS/CTS", "None"});

    TabSheet2 = new TTabSheet(this);
    TabSheet2->Name = "TabSheet2";
    TabSheet2->SetParent(pageMore);
    TabSheet2->Caption = "Advanced";
    lblRXQueSize = MakeLabel(this, TabSheet2, "lblRXQueSize", 40, 32, "RX QueSize");
    edRXQueSize = MakeEdit(this, TabSheet2, "edRXQueSize", 32);
    lblTXQueSize = MakeLabel(this, TabSheet2, "lblTXQueSize", 40, 56, "TX QueSize");
    edTXQueSize = MakeEdit(this, TabSheet2, "edTXQueSize", 56);

    // Opens on the "Basic" sheet.
    pageMore->ActivePageIndex = 0;
    ActiveControl = btnOk;
    OnShow = [this](TObject* s) { FormShow(s); };

    FinishDesign();
    // The design has the page control showing: fold the window once.
    btnMoreClick(this);
}

TCustomCommSettings& TfrmCommPortConfig::Edited() const {
    // FormShow and btnOkClick both come here, so showing without SetSettings raises inside
    // ShowModal, which Execute catches and reports as false.
    if (!FSettings) throw Exception("No serial-port settings to edit");
    return *FSettings;
}

void TfrmCommPortConfig::FormShow(TObject*) {
    const TCustomCommSettings& s = Edited();
    // Item indexes are the enumeration values, so each list must keep the order of its
    // enumeration.
    cboComNumber->SetItemIndex(static_cast<int>(s.CommPort));
    cboBaudRate->SetItemIndex(static_cast<int>(s.BaudRate));
    cboParity->SetItemIndex(static_cast<int>(s.Parity));
    // For any other value no button is selected, and btnOkClick then keeps the stored value.
    rgLength->SetItemIndex(s.WordLength == TWordLength::_7Bits ? 0 : s.WordLength == TWordLength::_8Bits ? 1 : -1);
    rgStopBits->SetItemIndex(s.StopBits == TStopBits::One ? 0 : s.StopBits == TStopBits::Two ? 1 : -1);
    // Any handshake other than 'H' or 'S' shows as "None".
    rgHandshake->SetItemIndex(s.HandShake() == 'H' ? 0 : s.HandShake() == 'S' ? 1 : 2);
    edRXQueSize->Text = std::to_string(s.RxQueSize);
    edTXQueSize->Text = std::to_string(s.TxQueSize);
}

void TfrmCommPortConfig::btnOkClick(TObject*) {
    TCustomCommSettings& s = Edited();
    s.CommPort = static_cast<TCommPort>(cboComNumber->ItemIndex());
    s.BaudRate = static_cast<TBaudRate>(cboBaudRate->ItemIndex());
    s.Parity = static_cast<TParity>(cboParity->ItemIndex());
    // Without a selected button the setting keeps its value.
    if (rgLength->ItemIndex() == 0) s.WordLength = TWordLength::_7Bits;
    else if (rgLength->ItemIndex() == 1) s.WordLength = TWordLength::_8Bits;
    if (rgStopBits->ItemIndex() == 0) s.StopBits = TStopBits::One;
    else if (rgStopBits->ItemIndex() == 1) s.StopBits = TStopBits::Two;
    // Index 2, or no selection, stores 'N'.
    s.SetHandShake(rgHandshake->ItemIndex() == 0 ? 'H' : rgHandshake->ItemIndex() == 1 ? 'S' : 'N');
    // Text that does not parse stores 0.
    s.RxQueSize = ReadQueueSize(edRXQueSize->Text());
    s.TxQueSize = ReadQueueSize(edTXQueSize->Text());
    // Execute reads this through Outcome; 1 is the only value it treats as accepted.
    FOutcome = 1;
    Close();
}

void TfrmCommPortConfig::btnCancelClick(TObject*) {
    FOutcome = 2;
    Close();
}

void TfrmCommPortConfig::btnMoreClick(TObject*) {
    pageMore->Visible = !pageMore->Visible();
    if (pageMore->Visible()) {
        Height = UnfoldedHeight;
        btnMore->Caption = "More <<";
    } else {
        Height = FoldedHeight;
        btnMore->Caption = "More >>";
    }
}

// The dialog owns a default settings object from construction, so FCommSettings is never null.
TComPortDialog::TComPortDialog(TComponent* owner) : TComponent(owner), FCommSettings(new TCustomCommSettings) {}

TComPortDialog::~TComPortDialog() { delete FCommSettings; }

// Takes ownership and deletes the previous object; the same pointer is ignored so it is not
// deleted while kept, and null is refused.
void TComPortDialog::SetCommSettings(TCustomCommSettings* settings) {
    if (!settings) throw Exception("CommSettings cannot be empty");
    if (settings == FCommSettings) return;
    delete FCommSettings;
    FCommSettings = settings;
}

bool TComPortDialog::Execute() {
    // A new window each call, so nothing from a previous run carries over.
    frmCommPortConfig = new TfrmCommPortConfig(Application);
    TfrmCommPortConfig* form = frmCommPortConfig;
    int outcome = 0;
    try {
        form->Caption = Title;
        // The form edits the dialog's own object, so OK writes straight into FCommSettings.
        form->SetSettings(FCommSettings);
        form->ShowModal();
        outcome = form->Outcome();
    } catch (...) {
        outcome = 0;
    }
    delete form;
    frmCommPortConfig = nullptr;
    return outcome == 1;
}
