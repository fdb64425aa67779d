// Reading protocol command lines from the GUI.
#pragma once

#include <istream>
#include <string>

// Reads one line like std::getline and drops a trailing carriage return, so
// that commands from GUIs and wrappers that end their lines with CR LF
// compare equal to the same commands ended by LF alone. False at the end of
// input or on a read failure.
bool read_protocol_line(std::istream& in, std::string& line);
