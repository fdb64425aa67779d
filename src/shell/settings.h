// The settings record that the command line fills.
#pragma once

#include "engine/engine_settings.h"

// The command-line result, read by the shell and the front ends, which hand
// a copy to each engine they make.
extern settings_record settings;
