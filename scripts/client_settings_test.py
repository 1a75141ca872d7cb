#!/usr/bin/env python3
"""The settings and demo album scripts/run gives a client (client_settings.py)."""

import json
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import client_settings  # noqa: E402

SERVICE_LOG = """gateway listening on 127.0.0.1:4101
api listening on 127.0.0.1:4102
media relay listening on 127.0.0.1:4103
statistics listening on 127.0.0.1:4104
"""


class ServiceSettingsTest(unittest.TestCase):
    def test_every_host_points_at_the_service_that_printed_its_addresses(self):
        addresses = client_settings.service_addresses(SERVICE_LOG)
        settings = client_settings.service_settings(addresses, "PEM", 77)
        self.assertEqual(settings["gateway"], {"port": 4101, "secondPort": 4101})
        self.assertEqual(settings["calls"], {"relayServer": "127.0.0.1:4103", "relayCookie": 77})
        for platform in ("1", "2"):
            hosts = settings["platforms"][platform]
            self.assertEqual(hosts["apiBaseUrl"], "http://127.0.0.1:4102")
            # Statistics go to the service's own endpoints, never to a closed port.
            self.assertEqual(hosts["analysisHost"], "127.0.0.1:4104")
            self.assertEqual(hosts["logHost"], "127.0.0.1:4104")
        # The feedback page gets the user's id and phone: it is on the web host.
        self.assertEqual(settings["web"], {"host": "127.0.0.1:4102", "termsUrl": "http://127.0.0.1:4102/terms",
                                           "supportUrl": "http://127.0.0.1:4102/support",
                                           "videoHost": "127.0.0.1:4102"})
        self.assertEqual(settings["weibo"], {"apiBaseUrl": "http://127.0.0.1:4102",
                                             "uploadBaseUrl": "http://127.0.0.1:4102"})

    def test_the_store_key_reaches_the_client_only_when_given(self):
        addresses = client_settings.service_addresses(SERVICE_LOG)
        self.assertNotIn("store", client_settings.service_settings(addresses, "PEM", 77))
        settings = client_settings.service_settings(addresses, "PEM", 77, "PRIVATE")
        # Only the key: the catalogue stays the bundle's.
        self.assertEqual(settings["store"], {"receiptSigningKeyPem": "PRIVATE"})

    def test_a_log_without_every_address_gives_none(self):
        for missing in ("statistics", "media relay", "gateway"):
            with self.subTest(missing=missing):
                log = "\n".join(l for l in SERVICE_LOG.splitlines() if not l.startswith(missing))
                self.assertIsNone(client_settings.service_addresses(log))

    def test_sign_in_defaults_come_from_the_world_and_an_unknown_account_is_refused(self):
        world = {"accounts": [{"username": "13800000001", "password": "p1"}]}
        settings = client_settings.with_sign_in({"gateway": {}}, world, "13800000001")
        self.assertEqual(settings["signInDefaults"], {"account": "13800000001", "password": "p1"})
        with self.assertRaises(ValueError):
            client_settings.with_sign_in({}, world, "13899999999")


class CallSwitchTest(unittest.TestCase):
    def test_the_switch_is_stored_on_and_a_stored_choice_stays(self):
        import plistlib
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, client_settings.PREFERENCES)
            self.assertTrue(client_settings.switch_calls_on(tmp))
            with open(path, "rb") as f:
                self.assertEqual(plistlib.load(f), {"kKRMediaSwitchOn": True})
            # The person switched it off and kept the sandbox: it stays off,
            # and the client's other defaults stay too.
            with open(path, "wb") as f:
                plistlib.dump({"kKRMediaSwitchOn": False, "other": 3}, f, fmt=plistlib.FMT_BINARY)
            self.assertFalse(client_settings.switch_calls_on(tmp))
            with open(path, "rb") as f:
                self.assertEqual(plistlib.load(f), {"kKRMediaSwitchOn": False, "other": 3})
            # Other defaults of a client that ran before are kept beside it.
            with open(path, "wb") as f:
                plistlib.dump({"other": 3}, f)
            self.assertTrue(client_settings.switch_calls_on(tmp))
            with open(path, "rb") as f:
                self.assertEqual(plistlib.load(f), {"kKRMediaSwitchOn": True, "other": 3})


class AlbumTest(unittest.TestCase):
    def test_photos_and_their_sidecars_are_copied_and_what_is_there_stays(self):
        with tempfile.TemporaryDirectory() as tmp:
            album, sandbox = os.path.join(tmp, "album"), os.path.join(tmp, "sandbox")
            os.makedirs(album)
            for name, text in (("IMG_0001.JPG", "jpeg"), ("IMG_0001.JPG.json", json.dumps({"date": 5})),
                               ("IMG_0002.PNG", "png"), (".photos-drawn", "")):
                with open(os.path.join(album, name), "w") as f:
                    f.write(text)
            library = os.path.join(sandbox, client_settings.PHOTO_LIBRARY)
            os.makedirs(library)
            with open(os.path.join(library, "IMG_0002.PNG"), "w") as f:
                f.write("the person's own")
            self.assertEqual(client_settings.fill_album(album, sandbox), 1)
            self.assertEqual(sorted(os.listdir(library)), ["IMG_0001.JPG", "IMG_0001.JPG.json", "IMG_0002.PNG"])
            with open(os.path.join(library, "IMG_0002.PNG")) as f:
                self.assertEqual(f.read(), "the person's own")
            self.assertEqual(client_settings.fill_album(album, sandbox), 0)

    def test_an_album_without_photos_is_an_error(self):
        with tempfile.TemporaryDirectory() as tmp:
            with open(os.path.join(tmp, "IMG_0001.JPG.json"), "w") as f:
                f.write("{}")
            with self.assertRaises(ValueError):
                client_settings.fill_album(tmp, os.path.join(tmp, "sandbox"))


if __name__ == "__main__":
    unittest.main()
