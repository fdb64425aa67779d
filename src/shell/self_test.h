// The built-in self-test sequence.
#pragma once

// Runs every self-test; aborts the process on the first failure.
void run_self_test();
