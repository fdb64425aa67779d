// The settings record that the command line fills.
#include "shell/settings.h"

settings_record settings;
