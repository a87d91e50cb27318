#!/usr/bin/env python3
# A keyring that never answers: owns the Secret Service and KWallet names on
# the session bus and reads no message. Prints "ready" once the names are
# owned; ends when its standard input closes.
import sys

import dbus

bus = dbus.SessionBus()
for name in ("org.freedesktop.secrets", "org.kde.kwalletd6", "org.kde.kwalletd5"):
    if bus.request_name(name, dbus.bus.NAME_FLAG_DO_NOT_QUEUE) != dbus.bus.REQUEST_NAME_REPLY_PRIMARY_OWNER:
        sys.exit("could not own " + name)
print("ready", flush=True)
sys.stdin.read()
