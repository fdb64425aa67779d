// The UCI mode: builds the protocol and the engine, sizes the tables, runs the command loop.
#include "uci/run_uci.h"

#include <iostream>
#include <memory>
#include <string>

#include "board/types.h"
#include "shell/settings.h"
#include "uci/minimalistic_uci_protocol.h"
#include "uci/zanthor_uci.h"
#include "util/logger.h"
#include "util/protocol_line.h"

void run_uci(bool handshake_done) {
    using namespace zanthor::uci;
    // The engine sizes its tables when they are first needed, so that a
    // GUI's Hash option takes effect before any table is set up.
    if (settings.depth == -1) settings.depth = max_search_depth;
    auto protocol = std::make_shared<minimalistic_uci_protocol>();
    auto uci_engine = std::make_unique<zanthor_uci>(protocol);
    protocol->set_callbacks(uci_engine.get());

    uci_engine->new_game();
    if (handshake_done) protocol->init();

    std::string line;
    while (!protocol->quit_requested() && read_protocol_line(std::cin, line)) {
        logger::log_input_line(line);
        protocol->handle_command(line);
    }

    // "quit" or end of input: stop the search, then end the worker before the protocol goes.
    uci_engine->stop();
    uci_engine.reset();
    protocol.reset();
}
