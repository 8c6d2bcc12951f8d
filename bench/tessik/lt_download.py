#!/usr/bin/env python3
"""The comparison peer: libtorrent driven directly, downloading one torrent from loopback.

Prints "seconds S cpu C": the time from the session's creation to the finish and the CPU
the process used in that span, so that the interpreter's start-up is not counted."""
import os
import resource
import sys
import time

import libtorrent as lt


def cpu_seconds():
    usage = resource.getrusage(resource.RUSAGE_SELF)
    return usage.ru_utime + usage.ru_stime


def main():
    torrent, save_path, port = sys.argv[1], sys.argv[2], int(sys.argv[3])
    info = lt.torrent_info(torrent)
    settings = {
        "listen_interfaces": "127.0.0.1:%d" % port,
        "enable_dht": False,
        "enable_lsd": False,
        "enable_upnp": False,
        "enable_natpmp": False,
        "enable_outgoing_utp": False,
        "enable_incoming_utp": False,
        "dht_bootstrap_nodes": "",
        "alert_mask": 0,
        # as the library sets them: several loopback peers, nobody unchoked, quick reconnects
        "allow_multiple_connections_per_ip": True,
        "unchoke_slots_limit": 0,
        "min_reconnect_time": 1,
    }
    cpu0 = cpu_seconds()
    t0 = time.monotonic()
    ses = lt.session(settings)
    handle = ses.add_torrent({"ti": info, "save_path": save_path})
    while not handle.status().is_finished:
        time.sleep(0.02)
    print("seconds %.6f cpu %.6f" % (time.monotonic() - t0, cpu_seconds() - cpu0), flush=True)
    os._exit(0)  # the finish is what is timed, not the session's goodbye to the tracker


if __name__ == "__main__":
    main()
