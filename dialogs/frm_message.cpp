#include "dialogs/frm_message.h"

#include <algorithm>
#include <vector>

TfrmMessage* frmMessage = nullptr;

TfrmMessage::TfrmMessage(TComponent* owner) : TForm(owner) {
    Name = "frmMessage";
    Caption = "Message";
    BorderStyle = bsDialog;
    BorderIcons = biSystemMenu;
    Position = poScreenCenter;

    lblMessage = Add<TLabel>("lblMessage", 0, 0, 0, 0);   // placed by FitMessage
    lblMessage->AutoSize = false;
    lblMessage->WordWrap = true;

    FitMessage();
    FinishDesign();
}

namespace {

// Splits the text into the lines a word-wrapping label of `width` pixels shows,
// counting every character as `charWidth` pixels; returns the line count and
// the widest line in pixels.
void MeasureWrapped(const std::string& text, int width, int charWidth, int& lines, int& widest) {
    const size_t perLine = static_cast<size_t>(std::max(1, width / charWidth));
    lines = 0;
    widest = 0;
    size_t start = 0;
    while (true) {
        size_t end = text.find_first_of("\r\n", start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // Greedy word wrap of one paragraph.
        size_t col = 0;
        int paragraphLines = 1;
        size_t pos = 0;
        while (pos < line.size()) {
            size_t wordEnd = line.find(' ', pos);
            if (wordEnd == std::string::npos) wordEnd = line.size();
            size_t word = wordEnd - pos;
            size_t need = col == 0 ? word : col + 1 + word;
            if (col > 0 && need > perLine) {
                widest = std::max(widest, static_cast<int>(col) * charWidth);
                ++paragraphLines;
                col = word;
            } else {
                col = need;
            }
            // A word longer than a line breaks where the label breaks it.
            while (col > perLine) {
                widest = std::max(widest, static_cast<int>(perLine) * charWidth);
                ++paragraphLines;
                col -= perLine;
            }
            pos = wordEnd + 1;
        }
        widest = std::max(widest, static_cast<int>(col) * charWidth);
        lines += paragraphLines;
        if (end == std::string::npos) break;
        if (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ++end;
        start = end + 1;
    }
}

}  // namespace

void TfrmMessage::FitMessage() {
    int lines = 0, widest = 0;
    MeasureWrapped(lblMessage->Caption(), MaxTextWidth, CharWidth, lines, widest);
    const int textWidth = std::clamp(widest, MinTextWidth, MaxTextWidth);
    const int textHeight = std::max(1, lines) * LineHeight;
    lblMessage->SetBounds(Margin, Margin, textWidth, textHeight);
    SetClientSize(textWidth + 2 * Margin, textHeight + 2 * Margin);
}
