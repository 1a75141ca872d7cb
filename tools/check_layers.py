#!/usr/bin/env python3
"""Fails when a file includes a header of a layer above its own.

Layers, lowest first:
  1. platform/base
  2. platform/net, sys, av, ui, geo, social (beside one another)
  3. platform/view (the device view, over platform/ui), platform/vision (face
     detection, over platform/ui), platform/map (the map view, over
     platform/ui and platform/geo), platform/web (the web view and its
     pages, over platform/ui and platform/net), platform/apps (the device's
     other applications, over platform/ui, platform/net, platform/sys and
     platform/social)
  4. sdk
  5. Engine
  6. data
  7. Utils (shared views, texts, screens and the shell)
  8. media (camera, photo library, pickers, photo browser, cover sheets: what
     every feature may show and none owns)
  9. the feature folders (FEATURES), beside one another
 10. app (the program: AppDelegate, launch, the sign-in screens; it installs
     the features and makes the tab roots)
The local service, testing/, tools/, fuzz/ and bench/ may include anything.
Tests (*_test.cpp and the files of a test/ folder) may also include testing/,
service/ and test/ folders; production files never do. A feature folder may include another feature's header only
where FEATURE_HEADERS allows it.

What two features use lives below them, never in a feature folder:
  Utils/Views     views, cells and panels (the expression picker, page dots)
  Utils/Contacts  contact rows and contact search
  Utils/Groups    group and group member rows and what member lists share
  Utils/Controllers  base screens and the delegates a feature's screen answers
  media/          camera, photo library, pickers, photo browser, cover sheets
Where a lower layer needs something of a higher one (a screen, a sound, the
program's delegate), it declares an interface or hook the higher one installs.
Tab-bar tests below the features use stand-ins of the tab roots' class names
(Utils/test/*StandIn.h).

Usage: check_layers.py [ROOT]   (exit 1 and one line per offending include)
"""

import os
import re
import sys

from source_tree import is_test_file, run, source_files

FEATURES = ("chat", "contacts", "groups", "feeds", "calls", "nearby",
            "unions", "meals", "profile", "store", "web", "gifts", "discover", "share")

# Feature headers another feature may include, by (including folder, header).
FEATURE_HEADERS = {
    # The chat screen opens the gift panel and plays the gift animation.
    ("chat", "gifts/GivingGiftsVc.h"),
    ("chat", "gifts/GiftsGifShowView.h"),
    # The group home page's plug-in rows.
    ("groups", "discover/GroupPluginViewCell.h"),
    # The group container's plug-in tab rows.
    ("groups", "discover/KRPluginTableViewCell.h"),
}

# Folders free of the rule (they sit beside the layers, not in them).
FREE = ("service", "testing", "tools", "fuzz", "bench")

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def layer_of(path):
    """(rank, name) of the layer a repository path belongs to, or None."""
    parts = path.split("/")
    top = parts[0]
    if top == "platform":
        if len(parts) > 1 and parts[1] == "base":
            return (0, "platform/base")
        if len(parts) > 1 and parts[1] in ("view", "vision", "map", "web", "apps"):
            return (1.5, "platform/" + parts[1])
        return (1, "platform/" + parts[1] if len(parts) > 1 else "platform")
    if top == "sdk":
        return (2, "sdk")
    if top == "Engine":
        return (3, "Engine")
    if top == "data":
        return (4, "data")
    if top == "Utils":
        return (5, "Utils")
    if top == "media":
        return (5.5, "media")
    if top in FEATURES:
        return (6, top)
    if top == "app":
        return (7, "app")
    return None


def check(root):
    problems = []
    for path in source_files(root):
        if path.split("/")[0] in FREE:
            continue
        own = layer_of(path)
        if own is None:
            continue
        test = is_test_file(path)
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                target = m.group(1)
                why = offence(path, own, test, target)
                if why:
                    problems.append(f"{path}:{number}: includes {target}: {why}")
    return problems


def offence(path, own, test, target):
    top = target.split("/")[0]
    if top in ("testing", "service") or is_test_file(target):
        return None if test else "test or service code in production"
    other = layer_of(target)
    if other is None:
        return None  # generated or outside headers
    if other[1] == own[1]:
        return None
    if own[0] == 6 and other[0] == 6:
        if (own[1], target) in FEATURE_HEADERS:
            return None
        return f"feature {own[1]} may not use feature {other[1]}"
    if other[0] >= own[0]:
        return f"{own[1]} may not include {other[1]} (a layer above or beside it)"
    return None


if __name__ == "__main__":
    sys.exit(run(check, "layer check", "include(s) go up a layer"))
