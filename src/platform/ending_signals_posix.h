// The signals that end a run and remove its temporary files, for the POSIX halves of the
// output files.
#pragma once

#include <csignal>

namespace zidura::output_os {

// Every signal whose default action ends the process and that a user, a terminal or a closed
// pipe sends to a run: SIGHUP (the terminal went away), SIGPIPE (zidura ... | head).
inline constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

inline sigset_t ending_set() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal_number : kEndingSignals)
        sigaddset(&set, signal_number);
    return set;
}

} // namespace zidura::output_os
