#pragma once
// The headless renderer: no windows; a script of steps plays the user and a
// transcript, one event a line, tells what the user would have seen.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "toolkit/renderer.h"

class TForm;

namespace headless {

// Receives each transcript line (without its line end).
using LineSink = std::function<void(const std::string& line)>;

// A headless renderer that plays `script` (steps separated by ';') and sends
// the transcript to `sink`. MakeHeadlessRenderer() is this with the script
// from UPDATER_SCRIPT and standard output (flushed per line) as the sink.
std::unique_ptr<TRenderer> Make(const std::string& script, LineSink sink);

// The script split into trimmed, non-empty steps.
std::vector<std::string> SplitScript(const std::string& script);

// A text in the transcript's quoted form: "..." with '"' doubled, CR, LF and
// TAB as <CR>, <LF>, <TAB>, other bytes below 32 as <xHH>.
std::string Quote(const std::string& text);
// The escapes of a script text (<LF>, <CR>, <TAB>, <xHH>) turned into bytes.
std::string Unescape(const std::string& text);

// The CONTROLS part of a show or close line for a form.
std::string DescribeControls(const TForm* form);

}  // namespace headless
