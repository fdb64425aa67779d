// Reading protocol command lines from the GUI.
#include "util/protocol_line.h"

bool read_protocol_line(std::istream& in, std::string& line) {
    if (!std::getline(in, line)) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}
