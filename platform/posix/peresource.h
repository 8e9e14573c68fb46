#pragma once
// The resource reader is portable and lives in platform/peresource.h.
#include "platform/peresource.h"
