#pragma once
// TComPortDialog: edits a set of serial-port settings in a modal window with a
// folded basic view and a "More >>" extension. It neither opens a port nor
// stores the settings anywhere.
#include <cstdint>
#include <string>

#include "toolkit/component.h"
#include "toolkit/forms.h"

// Each value is held in one signed byte as its ordinal; -1 stands for no choice.
enum class TCommPort : int8_t {
    Com1, Com2, Com3, Com4, Com5, Com6, Com7, Com8, Com9,
    Com10, Com11, Com12, Com13, Com14, Com15, Com16, Com17, Com18
};
enum class TBaudRate : int8_t { _110, _300, _1200, _2400, _4800, _9600, _19200, _38400, _57600, _115200 };
enum class TParity : int8_t { None, Odd, Even, Mark, Space };
enum class TWordLength : int8_t { _5Bits, _6Bits, _7Bits, _8Bits };
enum class TStopBits : int8_t { One, One5, Two };

// The "no choice" value of any of the enumerations above.
template <class E>
constexpr E NoChoice() { return static_cast<E>(-1); }

class TCustomCommSettings : public TPersistent {
public:
    TCommPort CommPort = TCommPort::Com1;
    TBaudRate BaudRate = TBaudRate::_19200;
    TParity Parity = TParity::None;
    TWordLength WordLength = TWordLength::_8Bits;
    TStopBits StopBits = TStopBits::One;
    int32_t RxQueSize = 2048;
    int32_t TxQueSize = 1024;

    char HandShake() const { return FHandShake; }
    // Stores 'H' or 'S' as given, 'N' for any other character.
    void SetHandShake(char c);

    bool operator==(const TCustomCommSettings& o) const {
        return CommPort == o.CommPort && BaudRate == o.BaudRate && Parity == o.Parity &&
               WordLength == o.WordLength && StopBits == o.StopBits && FHandShake == o.FHandShake &&
               RxQueSize == o.RxQueSize && TxQueSize == o.TxQueSize;
    }

private:
    char FHandShake = 'N';
};

// A queue-size text read as a whole number: blanks around it are ignored, then
// an optional sign and decimal digits; anything else, or a value outside the
// 32-bit signed range, gives 0.
int32_t ReadQueueSize(const std::string& text);

class TfrmCommPortConfig : public TForm {
public:
    explicit TfrmCommPortConfig(TComponent* owner);
    const char* ClassName() const override { return "TfrmCommPortConfig"; }

    TLabel* lblComNumber;
    TComboBox* cboComNumber;
    TLabel* lblBaudRate;
    TComboBox* cboBaudRate;
    TButton* btnOk;
    TButton* btnCancel;
    TButton* btnMore;
    TPageControl* pageMore;
    TTabSheet* TabSheet1;
    TLabel* lblParity;
    TComboBox* cboParity;
    TRadioGroup* rgLength;
    TRadioGroup* rgStopBits;
    TRadioGroup* rgHandshake;
    TTabSheet* TabSheet2;
    TLabel* lblRXQueSize;
    TEdit* edRXQueSize;
    TLabel* lblTXQueSize;
    TEdit* edTXQueSize;

    // The settings being edited (the caller's object, not a copy).
    void SetSettings(TCustomCommSettings* settings) { FSettings = settings; }
    TCustomCommSettings* Settings() const { return FSettings; }
    // 0 at construction, 1 after "OK", 2 after "Cancel".
    int Outcome() const { return FOutcome; }

    void FormShow(TObject* sender);
    void btnOkClick(TObject* sender);
    void btnCancelClick(TObject* sender);
    void btnMoreClick(TObject* sender);

    static constexpr int FoldedHeight = 130;
    static constexpr int UnfoldedHeight = 300;

private:
    TCustomCommSettings& Edited() const;
    TCustomCommSettings* FSettings = nullptr;
    int FOutcome = 0;
};

// The settings window while it exists.
extern TfrmCommPortConfig* frmCommPortConfig;

class TComPortDialog : public TComponent {
public:
    explicit TComPortDialog(TComponent* owner);
    ~TComPortDialog() override;

    // The caption given to the window (also when empty).
    std::string Title;

    // The settings the dialog edits; the component owns them.
    TCustomCommSettings* CommSettings() const { return FCommSettings; }
    // Takes ownership of `settings` and releases the object held before.
    // An empty pointer is refused with an Exception.
    void SetCommSettings(TCustomCommSettings* settings);

    // Lets the user edit CommSettings; true only when confirmed with "OK", and
    // then CommSettings holds the values shown in the window.
    bool Execute();

private:
    TCustomCommSettings* FCommSettings;
};
