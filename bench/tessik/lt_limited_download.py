#!/usr/bin/env python3
"""The comparison peer under a download limit: libtorrent driven directly. Prints the rate it
held from the first MiB to the finish, the window the library is measured over."""
import os
import sys
import time

import libtorrent as lt


def main():
    torrent, save_path, port, limit = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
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
        "download_rate_limit": limit,
    }
    ses = lt.session(settings)
    handle = ses.add_torrent({"ti": lt.torrent_info(torrent), "save_path": save_path})
    start = None
    while True:
        status = handle.status()
        if start is None and status.total_wanted_done >= 1048576:
            start = (time.monotonic(), status.total_wanted_done)
        if status.is_finished:
            break
        time.sleep(0.005)
    if start is None:
        print("finished before the first MiB was seen", flush=True)
        os._exit(1)
    seconds = time.monotonic() - start[0]
    print("rate %.0f" % ((status.total_wanted - start[1]) / seconds), flush=True)
    os._exit(0)


if __name__ == "__main__":
    main()
