#pragma once
// TMoreInfoDialog: shows a text in an editable, resizable window and returns
// the text as the user left it.
#include <string>

#include "dialogs/frm_moreinfo.h"
#include "toolkit/component.h"

class TMoreInfoDialog : public TComponent {
public:
    explicit TMoreInfoDialog(TComponent* owner);

    // Shows `text` for viewing and editing in a modal window. Returns the memo's
    // lines joined with nothing between them, and keeps that in Result. When
    // filling, showing or reading the window fails, Result keeps its value.
    std::string Execute(const std::string& text);

    std::string Result;
};
