#pragma once
// TApplicationInfo: the version information of an executable (its version
// resource), kept in fields and, when linked, shown in labels and a memo.
// A new reader describes the program's own executable.
#include <cstdint>
#include <memory>
#include <string>

#include "toolkit/component.h"

class TLabel;
class TMemo;

class TApplicationInfo : public TComponent {
public:
    explicit TApplicationInfo(TComponent* owner);
    ~TApplicationInfo() override;

    void Loaded() override;
    void Notification(TComponent* component, TOperation operation) override;

    // Reads the file's version information into the fields. Without any (or
    // when the file is missing) only Valid (false) and Filename change.
    void set_Filename(const std::string& name);
    // The named value of the version information being read; empty when missing.
    std::string GetFileInfo(const std::string& name) const;

    // Links: each shows its value now and again on Loaded.
    void SetFileVersionLabel(TLabel* label);
    void SetProductNameLabel(TLabel* label);
    void SetBuildInfoLabel(TLabel* label);
    void SetCopyRightLabel(TLabel* label);
    void SetCommentsMemo(TMemo* memo);

    bool Valid = false;
    std::string Filename;
    std::string VersionText;
    std::string CompanyName;
    std::string ProductVersion;
    std::string ProductName;
    std::string BuildInfoText;
    double FileDate = 0;
    std::string LegalCopyRight;
    std::string Comments;
    TLabel* VersionLabel = nullptr;
    TLabel* ProductLabel = nullptr;
    TLabel* BuildInfoLabel = nullptr;
    TLabel* CopyRightLabel = nullptr;
    TMemo* CommentsMemo = nullptr;

private:
    void ShowVersion();
    void ShowProduct();
    void ShowBuildInfo();
    void ShowCopyRight();
    void ShowComments();

    // Working state of a read (set_Filename only).
    const uint16_t* FTranslation = nullptr;
    uint32_t FInfoSize = 0;
    std::unique_ptr<char[]> FInfoBuffer;
};
