// Principal-variation chains: singly linked move nodes.
#pragma once

#include "board/move.h"

// One move of a variation; a node whose piece is none ends the chain.
struct pv_node {
    move mv;
    pv_node* next = nullptr;
};
