#!/usr/bin/env python3
"""The settings file of a client that talks to a local parlix-service, and
the demo album of its device. scripts/run and the browser cases in
testing/browser/ both write them here, so the tests run what people run.

  client_settings.py service --log SERVICE_LOG --key PUBLIC_KEY_PEM --relay-cookie N --out SETTINGS
                             [--store-key STORE_PRIVATE_KEY_PEM]
  client_settings.py account --settings SETTINGS --world DEMO_WORLD --account NAME
  client_settings.py album --from DEMO_ALBUM --sandbox CLIENT_SANDBOX
  client_settings.py calls-on --sandbox CLIENT_SANDBOX
  client_settings.py cookie

"service" reads the addresses the service printed at its start (gateway, API,
media relay, statistics) and writes the settings: every platform host at the
API, the analysis and log hosts at the statistics endpoints, calls through the
relay with its cookie, the service as the web host, and (with --store-key)
the private half the device's store signs receipts with; the service holds
the public half. "account" adds the sign-in
form's defaults for a demo account (in place). "album" copies the demo photos
with their date and place files into the sandbox's photo library, leaving
files already there alone. "calls-on" switches the call module on in the
client's user defaults unless a switch is stored there already. "cookie"
prints a random relay cookie.
"""

import json
import os
import plistlib
import re
import secrets
import shutil
import sys

# What parlix-service prints once each part listens: "<part> listening on 127.0.0.1:<port>".
SERVICE_LINES = {
    "gateway": "gateway",
    "api": "api",
    "relay": "media relay",
    "stats": "statistics",
}
PHOTO_LIBRARY = "PhotoLibrary"


def service_addresses(log_text):
    """{"gateway": "127.0.0.1:P", "api": ..., "relay": ..., "stats": ...} once
    the log names all four, else None."""
    found = {}
    for key, part in SERVICE_LINES.items():
        m = re.search(r"^%s listening on (127\.0\.0\.1:\d+)$" % re.escape(part), log_text, re.M)
        if not m:
            return None
        found[key] = m.group(1)
    return found


def new_relay_cookie():
    return secrets.randbits(32)


def service_settings(addresses, public_key_pem, relay_cookie, store_key_pem=None):
    """The settings a client needs to use the service at `addresses`."""
    base = "http://" + addresses["api"]
    hosts = {"gatewayHosts": ["127.0.0.1"], "apiBaseUrl": base, "engineApiBaseUrl": base,
             "apiBaseUrlWithPort": base, "pushHost": addresses["api"], "imageBaseUrl": base,
             "historyBaseUrl": base, "upgradeBaseUrl": base,
             # Analytics reports ("/i") and log batches ("/report") go to the service too.
             "analysisHost": addresses["stats"], "logHost": addresses["stats"]}
    port = int(addresses["gateway"].rsplit(":", 1)[1])
    return {"gateway": {"port": port, "secondPort": port},
            "credentials": {"rsaPublicKeyPem": public_key_pem},
            "platforms": {"1": hosts, "2": dict(hosts)},
            "calls": {"relayServer": addresses["relay"], "relayCookie": relay_cookie},
            # The service is also the web host of the pages the client opens,
            # its terms and feedback pages among them.
            # It serves the VIP video pages on the same port.
            "web": {"host": addresses["api"], "termsUrl": base + "/terms", "supportUrl": base + "/support",
                    "videoHost": addresses["api"]},
            # The service stands in for Weibo: its open API, uploads and the
            # single sign-on the device's Weibo application asks.
            "weibo": {"apiBaseUrl": base, "uploadBaseUrl": base},
            **({"store": {"receiptSigningKeyPem": store_key_pem}} if store_key_pem else {})}


def with_sign_in(settings, world, account):
    """The settings with the sign-in form's defaults for a demo account of the
    world; ValueError for an account the world does not have."""
    known = {a["username"]: a["password"] for a in world.get("accounts", [])}
    if account not in known:
        raise ValueError("no demo account %s (there are %s)" % (account, ", ".join(sorted(known))))
    out = dict(settings)
    out["signInDefaults"] = {"account": account, "password": known[account]}
    return out


def fill_album(album, sandbox):
    """Copies the demo album's photos and their date and place files into the
    photo library of the client whose sandbox is `sandbox`; returns how many
    photos the library got. Files already there stay as they are."""
    names = sorted(n for n in os.listdir(album) if not n.startswith("."))
    if not any(not n.endswith(".json") for n in names):
        raise ValueError("the demo album %s holds no photo (is it built?)" % album)
    library = os.path.join(sandbox, PHOTO_LIBRARY)
    os.makedirs(library, exist_ok=True)
    added = 0
    for name in names:
        target = os.path.join(library, name)
        if os.path.exists(target):
            continue
        shutil.copyfile(os.path.join(album, name), target)
        added += 0 if name.endswith(".json") else 1
    return added


def mark_version_seen(bundle, sandbox):
    """As on a phone where this version of the client ran before: its first
    sign-in's intro pages do not show again."""
    with open(os.path.join(bundle, "settings.json"), encoding="utf-8") as f:
        version = json.load(f)["application"]["version"]
    path = os.path.join(sandbox, "Documents", "version.rc")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        plistlib.dump({version: "1"}, f)


# The client's user defaults and the call module's switch in them.
PREFERENCES = os.path.join("Library", "Preferences", "com.parlix.client.plist")
CALL_SWITCH = "kKRMediaSwitchOn"


def switch_calls_on(sandbox):
    """As on a device where someone typed the call module's switch text: the
    chats offer calls at once. A switch already stored (turned off by the
    person in an earlier run of this sandbox) stays as it is."""
    path = os.path.join(sandbox, PREFERENCES)
    defaults = {}
    if os.path.exists(path):
        with open(path, "rb") as f:
            try:
                defaults = plistlib.load(f)
            except (plistlib.InvalidFileException, ValueError, OSError):
                defaults = {}  # the client starts afresh from an unreadable file too
        if not isinstance(defaults, dict):
            defaults = {}
    if CALL_SWITCH in defaults:
        return False
    defaults[CALL_SWITCH] = True
    os.makedirs(os.path.dirname(path), exist_ok=True)
    part = path + ".part"
    with open(part, "wb") as f:
        plistlib.dump(defaults, f)
    os.chmod(part, 0o600)
    os.replace(part, path)
    return True


def write_json(path, value):
    part = path + ".part"
    with open(part, "w", encoding="utf-8") as f:
        json.dump(value, f, ensure_ascii=False, indent=1)
    os.chmod(part, 0o600)
    os.replace(part, path)


def main(argv):
    import argparse
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    sub = p.add_subparsers(dest="command", required=True)
    s = sub.add_parser("service")
    s.add_argument("--log", required=True)
    s.add_argument("--key", required=True)
    s.add_argument("--relay-cookie", type=int, required=True)
    s.add_argument("--out", required=True)
    s.add_argument("--store-key")
    a = sub.add_parser("account")
    a.add_argument("--settings", required=True)
    a.add_argument("--world", required=True)
    a.add_argument("--account", required=True)
    al = sub.add_parser("album")
    al.add_argument("--from", dest="album", required=True)
    al.add_argument("--sandbox", required=True)
    c = sub.add_parser("calls-on")
    c.add_argument("--sandbox", required=True)
    sub.add_parser("cookie")
    args = p.parse_args(argv)

    if args.command == "cookie":
        print(new_relay_cookie())
    elif args.command == "service":
        with open(args.log, encoding="utf-8", errors="replace") as f:
            addresses = service_addresses(f.read())
        if not addresses:
            sys.exit("client_settings.py: the service log names no addresses yet")
        with open(args.key, encoding="utf-8") as f:
            key = f.read()
        store_key = None
        if args.store_key:
            with open(args.store_key, encoding="utf-8") as f:
                store_key = f.read()
        write_json(args.out, service_settings(addresses, key, args.relay_cookie, store_key))
    elif args.command == "account":
        with open(args.settings, encoding="utf-8") as f:
            settings = json.load(f)
        with open(args.world, encoding="utf-8") as f:
            world = json.load(f)
        try:
            write_json(args.settings, with_sign_in(settings, world, args.account))
        except ValueError as e:
            sys.exit("scripts/run: %s" % e)
    elif args.command == "calls-on":
        try:
            switch_calls_on(args.sandbox)
        except OSError as e:
            sys.exit("scripts/run: the call module's switch: %s" % e)
    elif args.command == "album":
        try:
            fill_album(args.album, args.sandbox)
        except (OSError, ValueError) as e:
            sys.exit("scripts/run: the demo album: %s" % e)


if __name__ == "__main__":
    main(sys.argv[1:])
