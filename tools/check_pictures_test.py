#!/usr/bin/env python3
"""The picture check on a small tree: every way a name reaches Image::named is
found, each name without a drawing is reported, names with one are not."""

import io
import json
import os
import sys
import tempfile
import unittest
from contextlib import redirect_stdout

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_pictures  # noqa: E402

TREE = {
    "Utils/Shell/Welcome.h": 'class Welcome {\n  static constexpr std::string_view kBackgroundImage = "bg_const";\n};\n',
    "Utils/Shell/Welcome.cpp": (
        '// Image::named("in_a_comment") is not asked for\n'
        'void Welcome::load() {\n'
        '  view->setImage(ui::Image::named("literal.png"));\n'
        '  view->setImage(ui::Image::named(kBackgroundImage));\n'
        '  view->setImage(ui::Image::named(on ? "when_on" : "when_off"));\n'
        '  view->setImage(ui::Image::named(Item::defaultIcon(type)));\n'
        '  view->setImage(ui::Image::named(prefix + std::to_string(i)));\n'
        '  view->setImage(ui::Image::named(Parser::imageName(kFacePattern, index)));\n'
        '}\n'),
    # A constant of the same name elsewhere is another picture, not this one's.
    "Utils/Overlay.h": 'class Overlay {\n  static constexpr std::string_view kBackgroundImage = "overlay_shade";\n};\n',
    "chat/Parser.h": 'static constexpr std::string_view kFacePattern = "face/Face%02d.png";\n',
    "Engine/Item.cpp": ('std::string Item::defaultIcon(const Json& t) {\n'
                        '  if (t == "user") return "icon_user";\n'
                        '  return "icon_other";\n}\n'),
    "chat/Cells.cpp": (
        'ImagePtr stretch(std::string_view name, int left, int top) {\n'
        '  return ui::Image::named(name)->stretchableImage(left, top);\n}\n'
        'void Cells::setArt(Button& b, std::string_view normal, std::string_view hover) {\n'
        '  b.setImage(stretch(normal, 17, 27));\n'
        '  b.setImage(stretch(hover, 17, 27));\n}\n'
        'void Cells::setArt(Button& b, std::string_view title) { b.setTitle(title); }\n'
        'void Cells::configure() {\n'
        '  setArt(*bubble, "bubble", "bubble_hover");\n'
        '  setArt(*bubble, "a title, not a picture");\n'
        '  std::string_view art = hide ? "strip_end" : "strip_mid";\n'
        '  b.setImage(ui::Image::named(art));\n'
        '  items.push_back({3, "s_menu_card", "名片"});\n'
        '  record["whisper_btn_is_clicked"] = true;\n}\n'),
    "chat/Cells_test.cpp": 'auto x = ui::Image::named("only_in_a_test");\n',
    "chat/test/Fixture.h": 'auto y = ui::Image::named("only_in_test_support");\n',
    "resources/pictures/pictures.json": json.dumps({
        "runtimeNames": ["frame_f%d"],
        "patterns": {"frame_f%d": [1, 2], "face/Face%02d.png": [1, 3]},
        "notPictures": ["whisper_btn_is_clicked"],
    }),
}

ASKED = {"literal.png", "bg_const", "when_on", "when_off", "icon_user", "icon_other", "bubble", "bubble_hover",
         "strip_end", "strip_mid", "s_menu_card", "frame_f1", "frame_f2", "face/Face01.png", "face/Face02.png",
         "face/Face03.png"}

# What the generator wrote: each way Image::named finds a file.
DRAWN = ["literal@2x.png", "bg_const@2x.png", "when_on.png", "icon_user@2x.png", "icon_other@2x.png",
         "bubble@2x.png", "bubble_hover@2x.png", "strip_end@2x.png", "strip_mid@2x.png", "s_menu_card@2x.png",
         "frame_f1@2x.png", "frame_f2@2x.png", "face/Face01@2x.png", "face/Face02@2x.png", "face/Face03@2x.png"]


class CheckPicturesTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.root = os.path.join(self.tmp.name, "src")
        self.bundle = os.path.join(self.tmp.name, "bundle")
        for rel, text in TREE.items():
            self.write(os.path.join(self.root, rel), text)
        for rel in DRAWN:
            self.write(os.path.join(self.bundle, rel), "")

    def tearDown(self):
        self.tmp.cleanup()

    @staticmethod
    def write(path, text):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)

    def test_collects_every_name_the_code_asks_for_and_nothing_else(self):
        self.assertEqual(set(check_pictures.collect(self.root)), ASKED)

    def test_reports_each_name_without_a_drawing_with_where_it_is_asked_for(self):
        self.assertEqual(check_pictures.missing(self.root, self.bundle),
                         [("when_off", "Utils/Shell/Welcome.cpp:5")])
        out = io.StringIO()
        with redirect_stdout(out):
            self.assertEqual(check_pictures.main(["check", self.root, self.bundle]), 1)
        self.assertIn('no drawing for picture "when_off" (asked for at Utils/Shell/Welcome.cpp:5)', out.getvalue())

    def test_passes_when_every_name_is_drawn(self):
        self.write(os.path.join(self.bundle, "when_off@2x.png"), "")
        with redirect_stdout(io.StringIO()):
            self.assertEqual(check_pictures.main(["check", self.root, self.bundle]), 0)

    def test_a_pattern_without_numbers_in_the_data_file_is_reported(self):
        self.write(os.path.join(self.root, "chat/Parser.h"),
                   'static constexpr std::string_view kFacePattern = "face/Smile%02d.png";\n')
        gaps = [n for n, _ in check_pictures.missing(self.root, self.bundle)]
        self.assertIn("face/Smile%02d.png (a pattern the data file gives no numbers for)", gaps)

    def test_finds_files_as_image_named_does(self):
        files = {"a@2x.png", "b.png", "c.jpg", "d@2x.jpg", "e@2x.png", "sub/f@2x.png"}
        for name, found in [("a", True), ("a.png", True), ("b", True), ("c.jpg", True), ("d.jpg", True),
                            ("d", False), ("e@2x", True), ("d_568.jpg", True), ("sub/f.png", True),
                            ("c", False), ("g", False)]:
            self.assertEqual(check_pictures.found_in(name, files), found, name)


if __name__ == "__main__":
    unittest.main()
