#pragma once
// A file group of the update description: its entries and the one folder they
// are copied to.
#include <string>

#include "support/zupath.h"
#include "toolkit/stringlist.h"

class TOtherFiles {
public:
    // `appPath`: the installed application folder found at start-up; it is the
    // group's destination until SetDestPath says otherwise.
    explicit TOtherFiles(const std::string& appPath);

    // "[program files]" (any letter case, the whole value) means the installed
    // application folder; "[system]" and "[windows]" resolve to those folders;
    // any other value is kept exactly as written.
    void SetDestPath(const std::string& value);
    std::string GetDestPath() const;

    TStringList Files;
    ZuPath DestPath;
    // The section of the update description that the entries came from.
    std::string Section;
    std::string AppPath;
};
