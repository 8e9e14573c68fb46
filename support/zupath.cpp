/*
 * Implements the folder and file-name values. ZuPath edits a folder text in place, and ZuFilename
 * splits a file name and rebuilds it. Folder and name parts come from the platform's FolderPart
 * and NamePart, while the extension is found locally by ExtensionDot. SystemFolder and
 * WindowsFolder ask the platform on each call and add one backslash. ExpandMacro, SetSystemFolder,
 * SetWindowsFolder and the Contains checks all use that trailing backslash.
 */
#include "support/zupath.h"

#include "platform/files.h"
#include "platform/system.h"
#include "platform/text.h"

namespace {

// Position of the extension's dot, or npos when the text has none.
size_t ExtensionDot(const std::string& text) {
    // The last dot, backslash or colon decides: "C:\\d\\f.txt" gives the dot at 8, but
    // "C:\\a.b\\f" gives the backslash, so there is no extension.
    const size_t p = text.find_last_of(".\\:");
    return (p != std::string::npos && text[p] == '.') ? p : std::string::npos;
}

std::string FolderPartOf(const std::string& text) { return plat::FolderPart(text); }
std::string NamePartOf(const std::string& text) { return plat::NamePart(text); }
using plat::AsciiLower;

}  // namespace

std::string SystemFolder() { return plat::SystemDirectory() + "\\"; }

std::string WindowsFolder() { return plat::WindowsDirectory() + "\\"; }

std::string ZuPath::EnsureTrailingBackslash() {
    // An empty text stays empty, so joining a name onto an empty folder gives the bare name.
    if (!Text.empty() && Text.back() != '\\') Text += '\\';
    return Text;
}

std::string ZuPath::JoinName(const std::string& name) {
    EnsureTrailingBackslash();
    return Text + name;
}

std::string ZuPath::JoinName(const char* name) {
    EnsureTrailingBackslash();
    // With a null name the result is the folder and its backslash: "C:\\A" gives "C:\\A\\".
    return name ? Text + name : Text;
}

// The other text goes in as it stands: "C:\\A" with "B\\c.txt" gives "C:\\A\\B\\c.txt".
ZuPath& ZuPath::AppendPath(ZuPath other) {
    EnsureTrailingBackslash();
    Text += other.Text;
    return *this;
}

ZuPath& ZuPath::Assign(const ZuPath& other) {
    Text = other.Text;
    return *this;
}

ZuPath& ZuPath::Assign(const std::string& text) {
    Text = text;
    return *this;
}

ZuPath& ZuPath::Assign(const char* text) {
    Text = text ? text : "";
    return *this;
}

void ZuPath::ExpandMacro(const std::string& text) {
    // Only the whole lowered text is compared, so " [system]" and "[system]\\x" are kept verbatim.
    const std::string lowered = AsciiLower(text);
    if (lowered == "[system]")
        Text = SystemFolder();
    else if (lowered == "[windows]")
        Text = WindowsFolder();
    else
        Text = text;
}

void ZuPath::SetSystemFolder() { Text = SystemFolder(); }

void ZuPath::SetWindowsFolder() { Text = WindowsFolder(); }

// A plain substring search, so the folder must appear with the same letter case and its trailing
// backslash.
bool ZuPath::ContainsSystemFolder() const { return Text.find(SystemFolder()) != std::string::npos; }

bool ZuPath::ContainsWindowsFolder() const { return Text.find(WindowsFolder()) != std::string::npos; }

void ZuFilename::MoveToFolder(const std::string& folder) {
    std::string f = folder;
    // An empty folder leaves just the name part: "" with "C:\\d\\f.txt" gives "f.txt".
    if (!f.empty() && f.back() != '\\') f += '\\';
    Text = f + NamePartOf(Text);
}

void ZuFilename::ChangeExtension(const std::string& extension) {
    // "bak" becomes ".bak", and "C:\\d\\f.old" then gives "C:\\d\\f.bak". "C:\\d\\f" gives
    // "C:\\d\\f.bak".
    const std::string ext = extension.find('.') == std::string::npos ? "." + extension : extension;
    const size_t dot = ExtensionDot(Text);
    Text = (dot == std::string::npos ? Text : Text.substr(0, dot)) + ext;
}

// Only the name part of the argument is used: "D:\\x\\new.dll" on "C:\\d\\old.dll" gives
// "C:\\d\\new.dll".
void ZuFilename::ReplaceName(const std::string& name) { Text = FolderPartOf(Text) + NamePartOf(name); }

// "C:\\d\\f.old" with "g" gives "C:\\d\\g.old". With no extension, nothing follows the base name.
void ZuFilename::ReplaceBaseName(const std::string& baseName) {
    const size_t dot = ExtensionDot(Text);
    const std::string ext = dot == std::string::npos ? std::string() : Text.substr(dot);
    Text = FolderPartOf(Text) + baseName + ext;
}

std::string ZuFilename::FolderPart() const { return FolderPartOf(Text); }

std::string ZuFilename::NamePart() const { return NamePartOf(Text); }

bool ZuFilename::Exists() const { return plat::Files().FileExists(Text); }

plat::HICON ZuFilename::GetIcon(int32_t index) const { return plat::ExtractIcon(Text, index); }
