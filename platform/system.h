#pragma once
// Facts about the running system, in Windows form.
#include <string>

namespace plat {

std::string ModuleFileName();    // the running program's full name, e.g. Z:\home\u\src\updater
std::string SystemDirectory();   // C:\windows\system32, no trailing backslash
std::string WindowsDirectory();  // C:\windows, no trailing backslash
std::string CurrentDirectory();  // the process's current folder, Windows form, no trailing backslash
// The machine's name as Windows programs see it (NetBIOS form: the host name up
// to its first dot, in capitals); empty when the system does not say.
std::string ComputerName();
// The name the running user logged in with; empty when the system does not say.
std::string UserName();

}  // namespace plat
