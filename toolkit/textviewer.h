#pragma once
// The program's own read-only text window: a document's lines in a memo above
// a Close button; modeless and sizeable, captioned with the document's name,
// destroyed when closed. Shown where the system has no program to open a text
// document with, so that the user can still read it.
#include <string>

#include "toolkit/forms.h"

class TTextViewer : public TForm {
public:
    explicit TTextViewer(TComponent* owner);
    const char* ClassName() const override { return "TTextViewer"; }

    TMemo* memText;
    TButton* btnClose;

    // Keeps the memo filling the window above btnClose, and btnClose at the bottom right.
    void FormResize(TObject* sender);
};

// The most of a document the window reads (the rest is left out, and a last
// line says so).
constexpr long long kTextViewerMaxBytes = 1 << 20;

// Reads a text file (a full Windows name) and shows it in a new modeless
// TTextViewer owned by the application. Returns the window, or nullptr, with
// the system's last error set, when the file cannot be read.
TTextViewer* ShowTextFile(const std::string& fileName);
