# This product's own build settings: keys, salts and identifiers that the code is built with
# rather than carrying them in its text. Generated from a random source; values another
# component must match are noted. Plain variables, so an older configured tree picks up a
# change here instead of keeping its cached value.

# Key of the previous client's automatic-login library, also the default login signing key.
set(CUMBREL_OLD_LOGIN_KEY "7e4a9c1f3b8d5e2a6c0f4b9d7a3e1c58")
# Public keys of the crash collector's client and plugin-host projects (32 lower-case hex).
set(CUMBREL_CLIENT_CRASH_KEY "b9367b0add3051e536d710d81ee6d1bf")
set(CUMBREL_PLUGIN_CRASH_KEY "9691118d1012cd6361bad3b9d66a0337")

# Image viewer. The statistics key is shared with the statistics host (the emulator's too).
set(CUMBREL_VIEWER_STATS_HOST "updates.tolmeracumbrel.com")
set(CUMBREL_VIEWER_STATS_KEY "825A111BD2CB8167B582D7115E12A27B")
set(CUMBREL_VIEWER_ROOT_DOMAIN "tolmeracumbrel.com")
set(CUMBREL_VIEWER_THUMB_HOST "thumbs.tolmeracumbrel.com")
# Salt of the per-user folder names (14 ASCII characters).
set(CUMBREL_VIEWER_FOLDER_SALT "clysdhAqX60yBV")
# Signing constant of the viewer's common query (32 letters and digits).
set(CUMBREL_VIEWER_SIGN_CONSTANT "mdBtZanSk18ACCl0WwulksbfWzWEWafH")
# Salts of the account-info file, the same in the kernel and the viewer.
set(CUMBREL_VIEWER_KEY_SALT "mavo_tik_drel")
set(CUMBREL_VIEWER_AAD_SALT "pore_wim_gast")

# One-byte mask of the peer-to-peer parameter signature, shared with the peer-to-peer engine.
set(CUMBREL_P2P_MASK 222)
# The BitTorrent library's built-in log scrambling byte (the tool that reads the log uses it).
set(CUMBREL_TESSIK_LOG_KEY 112)
