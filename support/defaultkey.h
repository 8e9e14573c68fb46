#pragma once
// The default application key: the registry key a settings store opens when it
// is given no key under HKEY_CURRENT_CONFIG.
#include <string>

// "\Software\<company>\<application title>\<version text>", the company and
// the version text from the program's own version information.
std::string DefaultApplicationKey();
