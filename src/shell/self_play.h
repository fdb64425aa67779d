// Self-play modes: a game against itself and the tuning test-position generator.
#pragma once

// Plays one game against itself from the start position.
void auto_play();
class engine;

// Plays one self-play game with engine e, its table emptied first, and
// writes out a test position for tuning.
void generate_test_position(engine& e);
