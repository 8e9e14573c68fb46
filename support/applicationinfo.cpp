/*
 * Reads an executable's version resource once, in set_Filename, and keeps the texts it shows in
 * public fields. set_Filename sizes and fetches the block through the platform version functions,
 * finds the translation table, fills each field through GetFileInfo and then frees the block, so
 * GetFileInfo returns empty outside that read. The Show methods copy the fields into the linked
 * labels and memo, or placeholders while designing. Each link setter shows its value at once,
 * Loaded shows them all, and Notification drops a link whose control is removed.
 */
#include "support/applicationinfo.h"

#include <cstdio>
#include <cstring>

#include "platform/files.h"
#include "platform/locale.h"
#include "platform/system.h"
#include "platform/version.h"
#include "support/splitinfotext.h"
#include "toolkit/application.h"
#include "toolkit/controls.h"

namespace {

// String tables looked at when a file has no translation table: US English
// with the Windows Latin-1 code page, then with Unicode.
const char* const kFallbackTables[] = {"040904E4", "040904B0"};

}  // namespace

// Describes the application's executable when an Application object exists, otherwise the file the
// running process was started from.
TApplicationInfo::TApplicationInfo(TComponent* owner) : TComponent(owner) {
    set_Filename(Application ? Application->ExeName() : plat::ModuleFileName());
}

TApplicationInfo::~TApplicationInfo() = default;

void TApplicationInfo::set_Filename(const std::string& name) {
    // Valid drops first so that a failed read leaves it false, while the other fields keep the
    // values of an earlier read.
    Valid = false;
    Filename = name;
    uint32_t handle = 0;
    FInfoSize = plat::GetFileVersionInfoSize(name, &handle);
    if (FInfoSize == 0) return;
    FInfoBuffer.reset(new char[FInfoSize]);
    if (!plat::GetFileVersionInfo(name, handle, FInfoSize, FInfoBuffer.get())) {
        FInfoBuffer.reset();
        FInfoSize = 0;
        return;
    }
    const void* tr = nullptr;
    uint32_t trLen = 0;
    FTranslation = nullptr;
    // Four bytes hold one language and code page pair; a shorter table counts as none, and
    // GetFileInfo then tries the fallback tables instead.
    if (plat::VerQueryValue(FInfoBuffer.get(), "\\VarFileInfo\\Translation", &tr, &trLen) && trLen >= 4)
        FTranslation = static_cast<const uint16_t*>(tr);

    CompanyName = GetFileInfo("CompanyName");
    ProductName = GetFileInfo("ProductName");
    ProductVersion = GetFileInfo("ProductVersion");
    VersionText = "Version: " + GetFileInfo("FileVersion");
    LegalCopyRight = GetFileInfo("LegalCopyRight");
    Comments = GetFileInfo("Comments");

    // The file's date as the system shows it, also outside the years a DOS date holds.
    if (!plat::FileDateTime(name, FileDate)) FileDate = 0;
    // A failed date lookup leaves FileDate at 0, which is still formatted into the text.
    BuildInfoText = "Build Info: " + plat::FormatDateTime(FileDate) + " " + GetFileInfo("BuildInfo");

    // FTranslation points into the block, so it is cleared with it; Valid turns true only after
    // every field is filled.
    FTranslation = nullptr;
    FInfoBuffer.reset();
    FInfoSize = 0;
    Valid = true;
}

std::string TApplicationInfo::GetFileInfo(const std::string& name) const {
    if (!FInfoBuffer) return {};
    auto query = [&](const std::string& table) -> std::string {
        const void* value = nullptr;
        uint32_t len = 0;
        if (!plat::VerQueryValue(FInfoBuffer.get(), "\\StringFileInfo\\" + table + "\\" + name, &value, &len) || !value)
            return {};
        // The value ends at its first NUL or after len bytes, whichever comes first.
        return std::string(static_cast<const char*>(value), strnlen(static_cast<const char*>(value), len));
    };
    if (!FTranslation) {
        for (const char* table : kFallbackTables) {
            std::string v = query(table);
            if (!v.empty()) return v;
        }
        return {};
    }
    // The first language and code page of the table (the pointer may be unaligned).
    uint16_t pair[2];
    std::memcpy(pair, FTranslation, sizeof pair);
    char table[9];
    // Only the first pair is tried, e.g. language 0x0409 with code page 0x04B0 gives "040904B0";
    // nine bytes hold eight hex digits and the terminator.
    std::snprintf(table, sizeof table, "%04X%04X", pair[0], pair[1]);
    return query(table);
}

void TApplicationInfo::ShowVersion() {
    if (VersionLabel) VersionLabel->Caption = Designing() ? std::string("#File Version#") : VersionText;
}

void TApplicationInfo::ShowProduct() {
    if (ProductLabel) ProductLabel->Caption = Designing() ? std::string("#product name#") : ProductName;
}

void TApplicationInfo::ShowBuildInfo() {
    if (BuildInfoLabel) BuildInfoLabel->Caption = Designing() ? std::string("#build info#") : BuildInfoText;
}

void TApplicationInfo::ShowCopyRight() {
    if (CopyRightLabel) CopyRightLabel->Caption = Designing() ? std::string("#copy right info#") : LegalCopyRight;
}

void TApplicationInfo::ShowComments() {
    // The memo takes its lines from comma-separated text, so Comments passes through SplitInfoText
    // first.
    if (CommentsMemo) CommentsMemo->Lines.SetCommaText(Designing() ? std::string("#Comments#") : SplitInfoText(Comments));
}

void TApplicationInfo::SetFileVersionLabel(TLabel* label) {
    VersionLabel = label;
    ShowVersion();
}

void TApplicationInfo::SetProductNameLabel(TLabel* label) {
    ProductLabel = label;
    ShowProduct();
}

void TApplicationInfo::SetBuildInfoLabel(TLabel* label) {
    BuildInfoLabel = label;
    ShowBuildInfo();
}

void TApplicationInfo::SetCopyRightLabel(TLabel* label) {
    CopyRightLabel = label;
    ShowCopyRight();
}

void TApplicationInfo::SetCommentsMemo(TMemo* memo) {
    CommentsMemo = memo;
    ShowComments();
}

void TApplicationInfo::Loaded() {
    TComponent::Loaded();
    ShowVersion();
    ShowProduct();
    ShowBuildInfo();
    ShowCopyRight();
    ShowComments();
}

void TApplicationInfo::Notification(TComponent* component, TOperation operation) {
    TComponent::Notification(component, operation);
    if (operation != opRemove || !component) return;
    if (component == VersionLabel) VersionLabel = nullptr;
    if (component == ProductLabel) ProductLabel = nullptr;
    if (component == BuildInfoLabel) BuildInfoLabel = nullptr;
    if (component == CopyRightLabel) CopyRightLabel = nullptr;
    if (component == CommentsMemo) CommentsMemo = nullptr;
}
