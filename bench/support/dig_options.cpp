/*
 * Parses the bench_dig command line into a DigOptions and prints the usage text for it.
 * parseDigOptions walks the arguments after the program name. Flags set their field at once; each
 * other option reads the following argument as its value, and numeric values must parse and fall
 * in a fixed range. Help, an unknown option, a missing value or a bad number all make it return
 * false.
 */
#include "support/dig_options.h"

#include <QDir>

#include <algorithm>
#include <cstdio>

namespace bench {

void printUsage() {
    std::printf(
        "usage: bench_dig [options]\n"
        "  --depth N            explorer depth level 1, 2 or 3 (default 3)\n"
        "  --start ID           video identifier to dig from (default dQw4w9WgXcQ)\n"
        "  --delay-ms N         the started site holds every response N ms (default 0)\n"
        "  --all-new            the started site lists only videos no other page lists\n"
        "  --site-host H:P      use a running video site instead of starting one\n"
        "  --vendor-host H:P    its vendor site (default: video port + 1)\n"
        "  --site-exe PATH      the clipvane-demo-site executable to start\n"
        "  --data FILE          related-videos file handed to the started demo site\n"
        "  --in-process         serve the demo site from threads of this process\n"
        "  --hidden             leave the window unshown, so that nothing is painted\n"
        "  --graph              open the graph window beside the list before the dig\n"
        "  --scratch DIR        folder in which the scratch folder is made (default: .)\n"
        "  --replays N          bare replays, the median counts (default 3; 1 with --delay-ms)\n"
        "  --no-replay          skip the bare replay and the breakdown after it\n"
        "  --tick-ms N          find the stalls with a ticker on the window's thread firing\n"
        "                       every N ms (default: a probe on a thread of its own)\n"
        "  --peer               run the peer script (default: when python3 is found)\n"
        "  --no-peer            do not run it\n"
        "  --peer-script PATH   another peer script (default bench/peer_dig.py)\n");
}

// Set first, so the current folder stays the default unless --scratch comes later.
bool parseDigOptions(const QStringList& args, DigOptions& o) {
    o.scratchParent = QDir::currentPath();
    // Index 0 is the program name.
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        // Worked out before value() can advance i, so it tells whether this option has an argument
        // after it.
        const bool hasValue = i + 1 < args.size();
        // Advancing i here makes the loop skip the value, so the value is never read as an option.
        auto value = [&] { return args[++i]; };
        // Writes out even when the value is out of range. It fails on text that is not an integer
        // or lies outside [low, high], e.g. "--depth 4".
        auto number = [&](int low, int high, int& out) {
            bool ok = false;
            out = value().toInt(&ok);
            return ok && out >= low && out <= high;
        };
        if (a == QLatin1String("--in-process")) {
            o.inProcess = true;
        } else if (a == QLatin1String("--hidden")) {
            o.hidden = true;
        } else if (a == QLatin1String("--graph")) {
            o.graph = true;
        } else if (a == QLatin1String("--all-new")) {
            o.allNew = true;
        } else if (a == QLatin1String("--peer")) {
            o.peer = DigOptions::Peer::Always;
        } else if (a == QLatin1String("--no-replay")) {
            o.replay = false;
        } else if (a == QLatin1String("--no-peer")) {
            o.peer = DigOptions::Peer::Never;
        } else if (a == QLatin1String("--help") || a == QLatin1String("-h") || !hasValue) {
            return false;
        } else if (a == QLatin1String("--depth")) {
            if (!number(1, 3, o.depth))
                return false;
        } else if (a == QLatin1String("--delay-ms")) {
            // Up to 600,000 ms, a ten-minute hold.
            if (!number(0, 600000, o.delayMs))
                return false;
        } else if (a == QLatin1String("--tick-ms")) {
            if (!number(1, 1000, o.tickMs))
                return false;
        } else if (a == QLatin1String("--replays")) {
            if (!number(1, 1000, o.replays))
                return false;
        } else if (a == QLatin1String("--start")) {
            o.start = value();
        } else if (a == QLatin1String("--site-host")) {
            o.siteHost = value();
        } else if (a == QLatin1String("--vendor-host")) {
            o.vendorHost = value();
        } else if (a == QLatin1String("--site-exe")) {
            o.siteExecutable = value();
        } else if (a == QLatin1String("--data")) {
            o.dataFile = value();
        } else if (a == QLatin1String("--scratch")) {
            o.scratchParent = value();
        } else if (a == QLatin1String("--peer-script")) {
            o.peerScript = value();
        } else {
            // Unknown option. Fields set by earlier options keep their new values.
            return false;
        }
    }
    return true;
}

}  // namespace bench
