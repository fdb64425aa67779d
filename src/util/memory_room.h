// Whether the process can still grow by the room its running parts need.
#pragma once

#include <cstddef>

// Room kept free for what searches and front ends allocate as they go
// (variation nodes, root lists, reply lines, book lookups), after the
// large blocks set up front (the transposition table, the search workers).
constexpr std::size_t memory_room_bytes = std::size_t(32) << 20;

// Whether memory_room_bytes can still be mapped: false under an
// address-space or commit limit that the set-up has nearly reached. The
// probe never touches the memory and gives it back at once.
bool memory_room_left();
