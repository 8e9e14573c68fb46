#pragma once
// Host paths of Windows names with the look at the last component that the
// file service needs anyway, so that one name costs one look (paths.cpp).
#include <sys/stat.h>

#include <string>

namespace plat {

// HostPath, with what lstat says of the last component: `err` 0 and `st`
// filled when it is there, else the errno of the look (ENOENT also when a
// folder on the way is missing; ENAMETOOLONG for a path the system cannot take).
std::string HostPathLooked(const std::string& winName, struct stat& st, int& err);

// HostPath without a look at the last component where its folder was found
// before: the last component as written. For an open that looks anyway and
// asks HostPath again only when nothing is there.
std::string HostPathGuess(const std::string& winName);

// The Windows name of a host path in the form that maps back to it without a
// look at the prefix: \\?\unix\<path with backslashes>.
std::string UnixFormOf(const std::string& host);

}  // namespace plat
