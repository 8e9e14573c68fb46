#pragma once
// The one text for a system error code that every box and log line of an
// update shows: the system's message without its line break, the code where
// the system has none, and the copier's own words for what a source is not.
#include <cstdint>
#include <string>

#include "platform/safefiles.h"

std::string Reason(uint32_t code);

// Who holds a file: "another program", with its name and process number
// where the system tells them.
std::string HolderText(const plat::FileUser& user);
