#pragma once
// TMessageDialog: a window with a title and a one-label message, shown
// modelessly (while work goes on, hidden afterwards) or modally.
#include <string>

#include "dialogs/frm_message.h"
#include "toolkit/component.h"

class TMessageDialog : public TComponent {
public:
    explicit TMessageDialog(TComponent* owner);

    // Shows the message window with this component's title and message and
    // returns at once; the window stays up until Hide.
    void Show();
    // Runs the message window modally as it is (title and message are not
    // copied into it first); returns when it closes.
    void ShowModal();
    // Hides and destroys the message window, if there is one.
    void Hide();

    // Title: stored here and set as the window's caption (creating the window,
    // hidden, when there is none). Reads the window's caption, or "" without one.
    std::string get_Title() const;
    void set_Title(const std::string& value);
    // Message: stored here and set as the caption of lblMessage, likewise.
    std::string get_message() const;
    void set_message(const std::string& value);

private:
    void EnsureWindow();
    std::string FTitle;
    std::string FMessage;
};
