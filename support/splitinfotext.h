#pragma once
#include <string>

// Turns a comma-separated information text into display lines, returned as comma
// text: the text is cut at every comma, then pieces inside an open bracket or an
// open double quote are joined again with ", ".
std::string SplitInfoText(const std::string& text);
