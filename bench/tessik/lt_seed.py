#!/usr/bin/env python3
"""The seeder of the download comparison: libtorrent with the downloaders' settings, serving
the prepared data so that the seeder is not what limits either of them.

Usage: lt_seed.py TORRENT DATA_FOLDER PORT. Prints "ready" once the torrent is added and runs
until it is stopped."""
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
        "allow_multiple_connections_per_ip": True,
        "min_reconnect_time": 1,
    }
    ses = lt.session(settings)
    ses.add_torrent({"ti": lt.torrent_info(torrent), "save_path": save_path, "flags": lt.torrent_flags.seed_mode})
    print("ready", flush=True)
    while True:
        time.sleep(1)


if __name__ == "__main__":
    main()
