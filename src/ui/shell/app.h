#pragma once
// Start-up of the desktop program: identity and theme, the first-run
// disclaimer, the main window on an empty project or on the first project
// file named on the command line (or else the offer of work left in recovery
// snapshots), autosave, and the event loop.

namespace corvale::shell {

// Runs the program on `argc`/`argv` (the program path first) and returns the
// process exit code. Options, matched as whole arguments anywhere, in this
// order of precedence:
//   --theme-selftest      the theme self-test (theme_diagnostics.h); no
//                         window, no disclaimer;
//   --packaging-selftest  the packaging self-test
//                         (core/diagnostics/packaging_diagnostics.h); likewise;
//   --smoke-test   create the main window, show it, close it, return 0 (no
//                  disclaimer, no settings, no event loop);
//   a path         the first argument after the program path that names an
//                  existing regular file is opened as a project; without
//                  one, work left by runs that did not end cleanly is
//                  offered back (recovery_offer.h).
// Other arguments are ignored. Reuses a running QApplication when there is one.
int run_app(int argc, char** argv);

}  // namespace corvale::shell
