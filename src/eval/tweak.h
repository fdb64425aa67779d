// Evaluation parameter tuning against reference evaluations.
#pragma once

// Runs the tuning loop; does not return.
void run_tweak();
