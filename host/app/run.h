#pragma once

namespace qv::app {

// Loads .env, builds the configuration on its own thread, registers the
// facilities, the set-up hook and the dispatcher, and runs the window until
// it closes. Returns the process exit code.
int run(int argc, char** argv);

}  // namespace qv::app
