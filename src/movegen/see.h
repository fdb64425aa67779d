// Static exchange evaluation of a capture.
#pragma once

#include "board/move.h"
#include "board/position.h"

// Material outcome, from the capturing side's view, of the exchange that the
// capture m starts on its target square when both sides keep recapturing with
// their least valuable attacker and either may stop. Uses the current
// mg_material_values (king 20000); legality is ignored, so pinned pieces and
// kings take part.
int static_exchange_evaluation(position const& p, color side, move const& m);
