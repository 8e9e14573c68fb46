#pragma once
// The Win32 API for the platform services. <windows.h> defines many of the
// services' own names as macros (the A/W function pairs, the error codes, the
// registry's roots and value types), which would rename or break the
// declarations in platform/*.h. Include this header instead of <windows.h>,
// before any platform header: it removes those macros. Inside namespace plat
// the names then mean the platform's own functions and constants; the Win32
// functions are called by their W names (or with ::), the constants taken from
// plat (their values are the system's; the resource types from plat::res).
#include <windows.h>
#include <shellapi.h>
#include <winver.h>

#include <string>

#include "platform/win32/wide.h"

namespace plat::win {
// The registry's "all access" right, kept before its macro goes (the toolkit's
// registry class has a constant of that name).
constexpr REGSAM kKeyAllAccess = KEY_ALL_ACCESS;
}  // namespace plat::win

#undef KEY_ALL_ACCESS
#undef CreateProcess
#undef DeleteFile
#undef ExtractIcon
#undef GetFileVersionInfo
#undef GetFileVersionInfoSize
#undef GetPrivateProfileString
#undef RegCreateKeyEx
#undef RegOpenKeyEx
#undef RegQueryValueEx
#undef RegSetValueEx
#undef VerQueryValue

#undef RT_ICON
#undef RT_GROUP_ICON
#undef RT_VERSION

#undef HKEY_CLASSES_ROOT
#undef HKEY_CURRENT_USER
#undef HKEY_LOCAL_MACHINE
#undef HKEY_USERS
#undef HKEY_CURRENT_CONFIG

#undef REG_NONE
#undef REG_SZ
#undef REG_EXPAND_SZ
#undef REG_BINARY
#undef REG_DWORD
#undef REG_DWORD_BIG_ENDIAN
#undef REG_LINK
#undef REG_MULTI_SZ
#undef REG_RESOURCE_LIST
#undef REG_FULL_RESOURCE_DESCRIPTOR
#undef REG_RESOURCE_REQUIREMENTS_LIST
#undef REG_QWORD

#undef ERROR_SUCCESS
#undef ERROR_FILE_NOT_FOUND
#undef ERROR_PATH_NOT_FOUND
#undef ERROR_TOO_MANY_OPEN_FILES
#undef ERROR_ACCESS_DENIED
#undef ERROR_INVALID_HANDLE
#undef ERROR_NOT_ENOUGH_MEMORY
#undef ERROR_BAD_FORMAT
#undef ERROR_INVALID_DATA
#undef ERROR_OUTOFMEMORY
#undef ERROR_WRITE_PROTECT
#undef ERROR_NOT_READY
#undef ERROR_WRITE_FAULT
#undef ERROR_READ_FAULT
#undef ERROR_GEN_FAILURE
#undef ERROR_SHARING_VIOLATION
#undef ERROR_LOCK_VIOLATION
#undef ERROR_HANDLE_EOF
#undef ERROR_HANDLE_DISK_FULL
#undef ERROR_NOT_SUPPORTED
#undef ERROR_FILE_EXISTS
#undef ERROR_INVALID_PARAMETER
#undef ERROR_BROKEN_PIPE
#undef ERROR_DISK_FULL
#undef ERROR_INVALID_NAME
#undef ERROR_DIR_NOT_EMPTY
#undef ERROR_BAD_EXE_FORMAT
#undef ERROR_ALREADY_EXISTS
#undef ERROR_FILENAME_EXCED_RANGE
#undef ERROR_BAD_FILE_TYPE
#undef ERROR_MORE_DATA
#undef ERROR_NO_MORE_ITEMS
#undef ERROR_DIRECTORY
#undef ERROR_DIRECTORY_NOT_SUPPORTED
#undef ERROR_NO_ASSOCIATION
#undef ERROR_BADKEY
#undef ERROR_CANTOPEN
#undef ERROR_CANTREAD
#undef ERROR_CANTWRITE
#undef ERROR_KEY_DELETED

namespace plat::win {

// Wide and Utf8: platform/win32/wide.h.

}  // namespace plat::win
