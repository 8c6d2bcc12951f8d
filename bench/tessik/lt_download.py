#!/usr/bin/env python3
"""The comparison peer: libtorrent driven directly, downloading one torrent from loopback."""
import os
import sys
import time

import libtorrent as lt


def main():
    torrent, save_path, port = sys.argv[1], sys.argv[2], int(sys.argv[3])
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
    }
    ses = lt.session(settings)
    handle = ses.add_torrent({"ti": lt.torrent_info(torrent), "save_path": save_path})
    while not handle.status().is_finished:
        time.sleep(0.02)
    print("done", flush=True)
    os._exit(0)  # the finish is what is timed, not the session's goodbye to the tracker


if __name__ == "__main__":
    main()
