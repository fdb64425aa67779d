// Entry of the UCI front end.
#pragma once

// Runs the UCI command loop until "quit" or end of input. handshake_done
// tells that the "uci" command has already been read.
void run_uci(bool handshake_done);
