// The gallery: one window with a button per reusable dialog component, so a
// person can try each in a real window. Headless it follows UPDATER_SCRIPT like
// the updater. With UPDATER_SCREENSHOT_DIR set on a display (or on Qt's
// offscreen platform) it opens every component in turn by itself, closes each
// after a moment and ends; the renderer saves a PNG of every window shown.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "gallery/frm_gallery.h"
#include "platform/version.h"
#include "toolkit/application.h"
#include "toolkit/forms.h"
#include "toolkit/renderer.h"

namespace {

// The screenshot tour: opens every component in turn; a second timer closes
// each modal window after a moment as a user would.
class TTour : public TComponent {
public:
    explicit TTour(TfrmGallery* gallery) : TComponent(gallery), FGallery(gallery) {
        FStart = new TTimer(this);
        FStart->SetInterval(300);
        FStart->OnTimer = [this](TObject*) {
            FStart->SetEnabled(false);
            Run();
        };
        FCloser = new TTimer(this);
        FCloser->SetInterval(500);
        FCloser->OnTimer = [this](TObject*) { CloseTopWindow(); };
    }

private:
    void Run() {
        TfrmGallery& g = *FGallery;
        g.MessageDialog1->set_Title("Updater");
        g.MessageDialog1->set_message("Copying the new files, please wait ...");
        g.MessageDialog1->Show();
        g.MessageDialog1->Hide();

        g.MoreInfoDialog1->Execute(kMoreInfoText);

        g.ProgressDialog1->Show("Copying files", 0, 10);
        g.ProgressDialog1->set_progress(4);
        frmProgress->Hide();   // shown again for a picture of the moved gauge
        frmProgress->Show();
        g.ProgressDialog1->Hide();

        g.QuestionDialog1->Ask("What is your name?", "");
        g.QuestionDialog1->LoadChoices("Red,Green,\"Dark blue\"");
        g.QuestionDialog1->Ask("Which colour?", "green");

        delete new TfrmSplashCarrier(Application, 800);

        g.ComPortDialog1->Execute();
        // The unfolded view, run directly on the window class.
        TCustomCommSettings settings;
        frmCommPortConfig = new TfrmCommPortConfig(Application);
        frmCommPortConfig->Caption = "Serial Port";
        frmCommPortConfig->SetSettings(&settings);
        frmCommPortConfig->btnMoreClick(nullptr);
        frmCommPortConfig->ShowModal();
        delete frmCommPortConfig;
        frmCommPortConfig = nullptr;

        FCloser->SetEnabled(false);
        g.Close();
    }

    void CloseTopWindow() {
        if (frmQuestion && frmQuestion->Visible()) {
            if (frmQuestion->edAnswer->Visible()) frmQuestion->edAnswer->Text = "Alice";
            frmQuestion->btnOK->Click();
        } else if (frmMoreInfo && frmMoreInfo->Visible()) {
            frmMoreInfo->btnClose->Click();
        } else if (frmCommPortConfig && frmCommPortConfig->Visible()) {
            frmCommPortConfig->btnCancel->Click();
        }
    }

    TfrmGallery* FGallery;
    TTimer* FStart;
    TTimer* FCloser;
};

}  // namespace

int main(int argc, char** argv) {
    TApplication application;
    try {
        if (!Application->Initialize(argc, argv)) return 2;
        Application->Title = "Updater";
        Application->Icon = plat::ExtractIcon(Application->ExeName(), 0);
        TfrmGallery* gallery = nullptr;
        Application->CreateForm(gallery);
        const char* shots = std::getenv("UPDATER_SCREENSHOT_DIR");
        if (shots && *shots && std::string(Application->Renderer()->Name()) == "qt") new TTour(gallery);
        Application->Run();
    } catch (...) {
        Application->HandleException(std::current_exception());
        return 1;
    }
    return 0;
}
