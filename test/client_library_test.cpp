// The engine driven by a chess client library, as analysis scripts and GUIs
// built on it drive it: python-chess over UCI and xboard. Skipped where
// python3 or python-chess (on PYTHONPATH) is missing.
#include <gtest/gtest.h>

#include <string>

#include "engine_process.h"
#include "text_helpers.h"

namespace {

TEST(ClientLibrary, PythonChessAnalysesWithMultiPvBookMovesAndStops) {
    program_result const probe =
        run_program("/usr/bin/env", {"python3", "-c", "import chess.engine"}, "", "", 20000);
    if (probe.status != 0) GTEST_SKIP() << "python3 with python-chess is not available";
    std::string const script = std::string(ZANTHOR_SOURCE_DIR) + "/test/clients/python_chess_check.py";
    std::string const engine = std::string(ZANTHOR_BINARY_DIR) + "/zanthor";
    program_result const r = run_program("/usr/bin/env", {"python3", script, engine}, "", "", 120000);
    EXPECT_EQ(r.status, 0) << r.err.substr(r.err.size() > 4000 ? r.err.size() - 4000 : 0);
}

}  // namespace
