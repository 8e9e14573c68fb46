#include "support/defaultkey.h"

#include <memory>

#include "support/applicationinfo.h"
#include "toolkit/application.h"

std::string DefaultApplicationKey() {
    // The reader is needed only while the key text is built: released at once
    // rather than left with the application object until the program ends.
    auto info = std::make_unique<TApplicationInfo>(Application);
    std::string title = Application ? Application->Title : std::string();
    return "\\Software\\" + info->CompanyName + "\\" + title + "\\" + info->VersionText;
}
