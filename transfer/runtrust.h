#pragma once
// The publisher's signature as an update run checks it (support/updatetrust.h
// holds the verdict itself). Installed on a run through its hooks:
//   before anything is written: the verdict on the source folder against the
//     installed folder's Update.pub (refused: an "Update Error" box with the
//     verdict's text, exit code ecRefused); with a verdict that checks, a
//     listed file missing from the source folder is refused too, and a signed
//     executable older than the installed one is refused when nobody is there
//     to answer and asked about (No the default) when somebody is;
//   each staged copy: SHA-256 of the staged file (the bytes the commit
//     installs) compared with its signed line; a mismatch stops the update
//     before the commit;
//   the dry run: the verdict's summary, every problem, the hash of every
//     source against its line.
// The log gets the verdict's summary on every update and dry run.
#include <optional>
#include <string>

#include "platform/crypto.h"
#include "transfer/updaterun.h"

// The digest of a file's bytes; nullopt when it cannot be read.
std::optional<plat::crypto::Sha256Digest> FileDigest(const std::string& name);

// Checks every later update and dry run of `run`. `description` is the update
// description file the start-up read, `digest` the digest of the bytes it
// parsed (nullopt when they are not known: a file that changed while it was
// read; a checked update is then refused).
void CheckPublisher(TUpdateRun& run, const std::string& description,
                    const std::optional<plat::crypto::Sha256Digest>& digest);

// The file version of an executable (its fixed version information, major in
// the top 16 bits); nullopt when it has none.
std::optional<uint64_t> FileVersionNumber(const std::string& name);
